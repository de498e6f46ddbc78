// Test seam: lets a test drive the platform layer without an X server and
// without sitting through the game's pauses. Game code never includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"

namespace seam {

// Everything back to the real backend: no overrides, no recorded sleeps, the
// seam's message queue and sleep log empty.
void reset();

// Sleep appends its argument to sleeps() and returns at once; the hook, if set,
// runs inside each recorded Sleep (after the entry is appended).
void record_sleeps(bool on);
const std::vector<DWORD>& sleeps();
void clear_sleeps();
void set_sleep_hook(std::function<void(DWORD)> hook);

// GetAsyncKeyState answers from a table of raw 16-bit results instead of the
// device: codes not set read 0. Setting any key turns the table on.
void use_fake_keys(bool on);
void set_key_state(int vk, uint16_t raw);
inline void press(int vk) { set_key_state(vk, 0x8000); }
inline void release(int vk) { set_key_state(vk, 0); }
// Every GetAsyncKeyState call, in order, while fake keys are on.
const std::vector<int>& key_polls();
void clear_key_polls();

// GetCursorPos and GetWindowRect answer these instead of asking the server.
void set_cursor(LONG x, LONG y);
void set_window_rect(RECT rect);

// Messages appended to the layer's own queue, handed out by PeekMessageA
// before any pending X event. DispatchMessageA hands a message whose window
// is not a live one (null, say) to the procedure of the only registered class.
void queue_message(const MSG& msg);

// SwapBuffers calls since the start or the last reset.
int swap_count();

// DefWindowProcA appends each message code it is handed to default_handled().
void record_default_handling(bool on);
const std::vector<UINT>& default_handled();

// Files: after this many more bytes, WriteFile moves nothing and fails, as on
// a full disk. Negative: no limit.
void set_write_budget(int64_t bytes);
// Runs with the folder's path each time a rename's folder has been flushed to
// the disk.
void set_folder_sync_hook(std::function<void(const char*)> hook);
// Runs with the descriptor of each file a save makes (its new file, unnamed
// or named, and a slot made anew for a copy), right after it is made.
void set_file_made_hook(std::function<void(int)> hook);
// Runs with the folder's path just before each rename that would put a
// finished new file at the slot's name (the exchange with the slot, a plain
// rename, a rename into a free name, a link at it).
void set_before_rename_hook(std::function<void(const char*)> hook);
// A save makes its new file under a name of its own from the start, as on a
// file system without unnamed temporary files.
void use_named_partials(bool on);
// A save's own calls fail with these errors instead of running (0: they
// run), as on a file system that refuses them, has no room or fails.
struct SaveFaults {
    int rename = 0;       // the plain rename of the finished file over the slot
    int noreplace = 0;    // its rename into a free slot name, never over a file
    int link = 0;         // the links that name it
    int mode = 0;         // fchmod of the new file, or of a slot made for a copy
    int tmpfile = 0;      // the making of the new file unnamed
    int create = 0;       // the making of it under a name
    int unlink = 0;       // removals of its own name, and of the old slot's
    int open = 0;         // the opening of the slot for writing at the start
    int reopen = 0;       // the opening again that asks whether it may still be written
    int chown = 0;        // fchown of the new file
    int listxattr = 0;    // the listing of either file's extended attributes
    int getxattr = 0;     // the reading of one of them
    int lock = 0;         // flock of the slot
    int write = 0;        // every write of the save's bytes
    int sync = 0;         // fsync of the file written
    int read = 0;         // reads of what was written, for a copy or to check it
    int exchange = 0;     // the exchange of the new file and the slot's names
    int folder_sync = 0;  // fsync of the folder once the name is taken
};
void set_save_faults(const SaveFaults& faults);

}  // namespace seam
