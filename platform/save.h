// Saves into the game's slot files (save.cpp): where the bytes of a save go,
// and what becomes of the slot. The steps that write them are the game's.
#pragma once

#include "platform/platform.h"

// What a save leaves at the slot.
enum class SlotEnd {
    landed,     // the slot holds every new byte
    as_it_was,  // no byte of the slot changed
    damaged,    // bytes of the slot were written, not all of them
};

// Starts a save into the game's file `path`. It writes a new file beside the
// file that path finally names through any symbolic links, and puts it in
// that file's place only once every byte is written, and only where doing so
// keeps what the file had: its owner, group and mode, no other name, no
// extended attributes of its own. Otherwise, or where the folder refuses new
// files as such, it writes the file itself in place, from offset 0 and
// without shortening it, holding it locked so that no other save writes it
// meanwhile. The handle takes the save's bytes; INVALID_HANDLE_VALUE when
// the save is refused at its start (the slot may not be written, or is not a
// regular file; no room or a failing disk for its new file; another game's
// save holds the slot; no slot and none can be made, its folder missing
// too): nothing was written, the slot is as it was.
HANDLE open_save(LPCSTR path);
// Writes the next bytes of the save begun with `file`, as WriteFile would;
// into a slot written in place only while it still stands at its name and
// may be written.
BOOL write_save(HANDLE file, const void* buffer, DWORD count, DWORD* moved);
// Ends the save: with `written` 1 the new bytes go to what stands at the
// slot's name now, and only where that is the file the save began with or
// nothing, and where the saving user may still write that file; with 0 a
// file written apart stays as it was.
SlotEnd close_save(HANDLE save, BOOL written);
// Removes, beside the file that `path` finally names, what saves cut off by
// the end of their process left there: the saving user's own files of the
// saves' pattern that no running save holds; nothing beside a folder.
void remove_abandoned_saves(LPCSTR path);
