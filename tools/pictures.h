// The game's 21 pictures, each painted by one function.
#pragma once

#include "tools/paint.h"

namespace pictures {

// Wall sets; they tile seamlessly, and ZENTAL also covers every floor.
paint::Canvas castle_stone();
paint::Canvas old_brick_red();
paint::Canvas zental_floor();
paint::Canvas kestralon_rock();
paint::Canvas old_brick_long();

// Items.
paint::Canvas whale_blade();
paint::Canvas qarn();

// Monsters, by level.
paint::Canvas green_slime();
paint::Canvas nabos();
paint::Canvas serpent();
paint::Canvas giant_spider();
paint::Canvas fire_serpent();
paint::Canvas giant_worm();
paint::Canvas floating_eye();
paint::Canvas gelatinous_cube();
paint::Canvas ogre();
paint::Canvas mage_eye();
paint::Canvas minotaur();
paint::Canvas mantis();
paint::Canvas dragon_hydra();
paint::Canvas pleidian();

}  // namespace pictures
