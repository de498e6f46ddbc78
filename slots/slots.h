// Saving and loading dungeons in the ten slot files.
#pragma once

#include <cstdint>

inline constexpr int32_t MAP_CHUNK_BYTES = 1000000;
inline constexpr uint32_t MAP_STEP_DELAY_MS = 1000;

// The step after a save that did not land: the old slot kept whole, or
// written in place in part.
inline constexpr const char* SAVE_FAILED_TEXT = "Save failed, slot as it was";
inline constexpr const char* SAVE_DAMAGED_TEXT = "Save failed, slot damaged";
// The one step of a load that found no slot it could open: nothing loaded.
inline constexpr const char* LOAD_FAILED_TEXT = "Load failed, world as it was";

void save_map_file(int slot);
void load_map_file(int slot);
// Removes what saves cut off by the end of their process left beside the
// slots, and nothing of a save still running in another copy of the game.
void remove_stale_saves();
