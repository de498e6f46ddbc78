#pragma once

#include <cstdint>

inline constexpr int32_t RELIGHT_COUNT = 128;
inline constexpr int32_t RELIGHT_TRIES = 100;
inline constexpr int32_t RELIGHT_RANGE = 5;
inline constexpr uint32_t RELIGHT_KEY_DELAY_MS = 500;

// Scatters lights 0..127 over open cells near the player, then pauses 500 ms.
void place_random_lights();
