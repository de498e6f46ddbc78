#include "slots/slots.h"

#include <cstdio>

#include "overlay/overlay.h"
#include "overlay/text.h"
#include "platform/platform.h"
#include "platform/save.h"
#include "scene/frame.h"
#include "shell/gl_window.h"
#include "world/world.h"

namespace {

// One step of a save or load: a whole frame with the phase's text on top,
// shown, then the step's bytes, then the pause.
template <typename MoveBytes>
void run_step(const char* text, MoveBytes move_bytes) {
    update_and_draw_frame();
    format_text_line("%s", text);
    draw_text_large(20, 100, 255, 255, 0);
    present_screen_buffer();
    SwapBuffers(gl_dc);
    move_bytes();
    Sleep(MAP_STEP_DELAY_MS);
}

// Length of the chunk at pos: the grid's last cell is never moved.
DWORD chunk_length(int32_t pos) {
    return static_cast<DWORD>(pos + MAP_CHUNK_BYTES < CELL_COUNT ? MAP_CHUNK_BYTES
                                                                 : CELL_COUNT - pos - 1);
}

// The five variables in file order.
int32_t* const variables[5] = {&blades_carried, &frame_count, &cell_x, &cell_y, &cell_z};

void encode(int32_t value, uint8_t out[4]) {
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t decode(const uint8_t in[4]) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t{in[i]} << (8 * i);
    return static_cast<int32_t>(u);
}

void format_slot_name(char* filename, size_t size, int slot) {
    std::snprintf(filename, size, ".\\map\\%d.map", slot);
}

// The 35 steps of a save into an open file; 0 when a write fell short.
bool write_map_steps(HANDLE file) {
    bool written = true;
    auto write = [&](const void* bytes, DWORD length) {
        DWORD writelength = 0;
        if (!write_save(file, bytes, length, &writelength) || writelength != length)
            written = false;
    };
    for (int32_t pos = 0; pos < CELL_COUNT; pos += MAP_CHUNK_BYTES)
        run_step("Saving dungeon maps", [&] { write(block_grid + pos, chunk_length(pos)); });
    for (int32_t pos = 0; pos < CELL_COUNT; pos += MAP_CHUNK_BYTES)
        run_step("Saving flag maps", [&] { write(object_grid + pos, chunk_length(pos)); });
    run_step("Saving variables", [&] {
        for (int32_t* variable : variables) {
            uint8_t bytes[4];
            encode(*variable, bytes);
            write(bytes, 4);
        }
    });
    return written;
}

}  // namespace

void save_map_file(int slot) {
    char filename[256];
    format_slot_name(filename, sizeof filename, slot);
    // The platform writes the dungeon into a file of its own beside the slot
    // and puts it in the slot's place once every byte is written, so that a
    // failed or interrupted save keeps the old slot; where that would lose
    // something of the slot file, it writes the slot in place. A save that
    // may not or cannot be made safe, or has no slot and cannot make one,
    // is refused before its steps.
    HANDLE file = open_save(filename);
    SlotEnd end = file == INVALID_HANDLE_VALUE ? SlotEnd::as_it_was : close_save(file, write_map_steps(file));
    // A save that did not land says so over one more step, so that the
    // player does not quit believing the world kept.
    if (end != SlotEnd::landed) run_step(end == SlotEnd::damaged ? SAVE_DAMAGED_TEXT : SAVE_FAILED_TEXT, [] {});
}

void remove_stale_saves() {
    for (int slot = 0; slot <= 9; ++slot) {
        char filename[256];
        format_slot_name(filename, sizeof filename, slot);
        remove_abandoned_saves(filename);
    }
}

void load_map_file(int slot) {
    char filename[256];
    format_slot_name(filename, sizeof filename, slot);
    // A load never makes a file. Where no slot stands, or it cannot be
    // opened, the world stays as it is and one step says so, so that the
    // key is not taken for one that did nothing.
    HANDLE file = CreateFileA(filename, FILE_READ_DATA | FILE_WRITE_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        run_step(LOAD_FAILED_TEXT, [] {});
        return;
    }
    DWORD readlength = 0;
    for (int32_t pos = 0; pos < CELL_COUNT; pos += MAP_CHUNK_BYTES)
        run_step("Loading dungeon maps",
                 [&] { ReadFile(file, block_grid + pos, chunk_length(pos), &readlength, nullptr); });
    for (int32_t pos = 0; pos < CELL_COUNT; pos += MAP_CHUNK_BYTES)
        run_step("Loading flag maps",
                 [&] { ReadFile(file, object_grid + pos, chunk_length(pos), &readlength, nullptr); });
    run_step("Loading variables", [&] {
        for (int32_t* variable : variables) {
            // A short read replaces only the bytes it brings, as a read into
            // the variable itself would.
            uint8_t bytes[4];
            encode(*variable, bytes);
            ReadFile(file, bytes, 4, &readlength, nullptr);
            *variable = decode(bytes);
        }
    });
    CloseHandle(file);
}
