#include <gtest/gtest.h>

#include "world/world.h"

// Like the game's entry, every test program sets plane_size before anything else.
int main(int argc, char** argv) {
    init_plane_size();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
