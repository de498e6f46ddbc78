// The game's own generator. Worlds, the backdrop noise, the random lights and
// the teleport all draw from this one sequence, which must be the same on every
// platform: it is kept in a namespace of its own so that no call can fall
// through to the C library's rand.
#pragma once

#include <cstdint>

namespace talmir {

inline uint32_t rand_state = 0;

inline void srand(uint32_t seed) { rand_state = seed; }

// One draw from any state: 0..32767, bits 16 to 30 of the next state.
inline int rand_from(uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
}

inline int rand() { return rand_from(rand_state); }

}  // namespace talmir
