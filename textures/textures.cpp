// Texture upload from the image slots into the current rendering context.
#include "textures/textures.h"

#include <GL/gl.h>

#include "textures/bitmaps.h"

unsigned int texture_ids[image_slot_count];

namespace {

constexpr int uploaded_slots[] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

}  // namespace

int upload_textures() {
    glGenTextures(TEXTURE_NAME_COUNT, texture_ids);
    for (int slot : uploaded_slots) {
        // Without slots every texture is the empty 0 x 0 image.
        const ImageRec none = {nullptr, 0, 0, 0};
        const ImageRec& image = images ? images[slot] : none;
        glBindTexture(GL_TEXTURE_2D, texture_ids[slot]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, image.width, image.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     image.pixels);
    }
    return 1;
}
