/*
 * Prepares the process and plane size, then returns WinMain's result.
 */
#include "platform/platform.h"
#include "shell/winmain.h"
#include "world/world.h"

int main() {
    prepare_process();
    init_plane_size();
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW);
}
