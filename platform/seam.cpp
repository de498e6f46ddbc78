/*
 * Holds the seam's shared state and the setters a test calls to fill it; the platform operations
 * consult the same variables, declared in seam_state.h, to answer from them instead of the real
 * backend. The setters only store values, and reset() returns each variable to its starting value,
 * so a test that calls it first sees nothing left from earlier tests.
 */
#include "platform/seam.h"

#include "platform/seam_state.h"

namespace seam_state {

bool sleeps_recorded = false;
std::vector<DWORD> sleep_log;
std::function<void(DWORD)> sleep_hook;

bool fake_keys = false;
uint16_t key_table[256] = {};
std::vector<int> key_poll_log;

bool fake_cursor = false;
POINT cursor = {0, 0};
bool fake_window_rect = false;
RECT window_rect = {0, 0, 0, 0};

std::deque<MSG> queue;

int swaps = 0;

bool default_handling_recorded = false;
std::vector<UINT> default_log;

// Negative means no limit, so -1 here and in reset() lets every write through.
int64_t write_budget = -1;
std::function<void(const char*)> folder_sync_hook;
std::function<void(int)> file_made_hook;
std::function<void(const char*)> before_rename_hook;
bool named_partials = false;
seam::SaveFaults save_faults;

}  // namespace seam_state

namespace seam {

using namespace seam_state;

// For the cursor and window rectangle only the flags are cleared; the stored point and rectangle
// keep their last values.
void reset() {
    sleeps_recorded = false;
    sleep_log.clear();
    sleep_hook = nullptr;
    fake_keys = false;
    for (uint16_t& k : key_table) k = 0;
    key_poll_log.clear();
    fake_cursor = false;
    fake_window_rect = false;
    queue.clear();
    swaps = 0;
    default_handling_recorded = false;
    default_log.clear();
    write_budget = -1;
    folder_sync_hook = nullptr;
    file_made_hook = nullptr;
    before_rename_hook = nullptr;
    named_partials = false;
    // Value-initialising zeroes every field, and 0 means that call runs.
    save_faults = {};
}

void record_sleeps(bool on) { sleeps_recorded = on; }
const std::vector<DWORD>& sleeps() { return sleep_log; }
void clear_sleeps() { sleep_log.clear(); }
void set_sleep_hook(std::function<void(DWORD)> hook) { sleep_hook = std::move(hook); }

void use_fake_keys(bool on) { fake_keys = on; }
// An out-of-range code is dropped but still turns the table on: set_key_state(300, 0x8000) leaves
// every key reading 0 with fake_keys true.
void set_key_state(int vk, uint16_t raw) {
    fake_keys = true;
    if (vk >= 0 && vk < 256) key_table[vk] = raw;
}
const std::vector<int>& key_polls() { return key_poll_log; }
void clear_key_polls() { key_poll_log.clear(); }

// Only reset() turns this override off again; there is no setter that clears it.
void set_cursor(LONG x, LONG y) {
    fake_cursor = true;
    cursor = {x, y};
}
void set_window_rect(RECT rect) {
    fake_window_rect = true;
    window_rect = rect;
}

void queue_message(const MSG& msg) { queue.push_back(msg); }

int swap_count() { return swaps; }

void record_default_handling(bool on) { default_handling_recorded = on; }
const std::vector<UINT>& default_handled() { return default_log; }

void set_write_budget(int64_t bytes) { write_budget = bytes; }
void set_folder_sync_hook(std::function<void(const char*)> hook) { folder_sync_hook = std::move(hook); }
void set_file_made_hook(std::function<void(int)> hook) { file_made_hook = std::move(hook); }
void set_before_rename_hook(std::function<void(const char*)> hook) { before_rename_hook = std::move(hook); }
void use_named_partials(bool on) { named_partials = on; }
void set_save_faults(const SaveFaults& faults) { save_faults = faults; }

}  // namespace seam
