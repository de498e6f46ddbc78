// The seam's state, shared by the seam's setters and the operations that
// consult it. Internal to platform/.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "platform/seam.h"

namespace seam_state {

extern bool sleeps_recorded;
extern std::vector<DWORD> sleep_log;
extern std::function<void(DWORD)> sleep_hook;

extern bool fake_keys;
extern uint16_t key_table[256];
extern std::vector<int> key_poll_log;

extern bool fake_cursor;
extern POINT cursor;
extern bool fake_window_rect;
extern RECT window_rect;

// Messages waiting for PeekMessageA: the seam's and PostQuitMessage's.
extern std::deque<MSG> queue;

extern int swaps;

extern bool default_handling_recorded;
extern std::vector<UINT> default_log;

extern int64_t write_budget;
extern std::function<void(const char*)> folder_sync_hook;
extern std::function<void(int)> file_made_hook;
extern std::function<void(const char*)> before_rename_hook;
extern bool named_partials;
// Errors that a save's own calls fail with instead of running; 0: they run.
extern seam::SaveFaults save_faults;

}  // namespace seam_state
