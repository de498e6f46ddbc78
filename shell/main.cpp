#include "platform/platform.h"
#include "shell/winmain.h"
#include "world/world.h"

int main() {
    init_plane_size();
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW);
}
