// The seam's state, shared by the seam's setters and the operations that
// consult it. Internal to platform/.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/platform.h"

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
extern bool named_partials;
// Errors that a save's own calls fail with instead of running; 0: they run.
extern int rename_fault;     // plain renames of the finished file
extern int noreplace_fault;  // renames of it into a free name
extern int link_fault;       // the links that name it
extern int mode_fault;       // changes of its mode, or of a slot made for a copy
extern int tmpfile_fault;    // the making of it unnamed
extern int create_fault;     // the making of it under a name
extern int unlink_fault;     // removals of its own name

}  // namespace seam_state
