// Texture upload from the image slots into the current rendering context.
#pragma once

#include <cstdint>

#include "world/world.h"

inline constexpr int TEXTURE_NAME_COUNT = 32;

// OpenGL texture names by image slot; entries 0-31 belong to the current context.
extern unsigned int texture_ids[image_slot_count];

// Always 1.
int upload_textures();
