#include "scene/cell_calls.h"

#include <GL/gl.h>

namespace {

bool in_box = false;

// The matrix of the current cell, owed until its first batch: the translation
// and the scales (the cell's, then the cube's) in the order they came.
constexpr int OWED_SCALE_ROOM = 4;
bool matrix_owed = false;
bool matrix_pushed = false;
float owed_translation[3];
float owed_scales[OWED_SCALE_ROOM];
int owed_scale_count = 0;

// The settings never change within the box: once is enough.
bool settings_set = false;

// What the cells asked for last, and what GL holds (unknown at the start of
// each box: whatever came before may have changed it).
bool colour_owed = false, colour_known = false;
LightColour owed_colour, set_colour;
bool texture_owed = false, texture_known = false;
unsigned int owed_texture = 0, set_texture = 0;

void settle_matrix() {
    if (!matrix_owed) return;
    matrix_owed = false;
    matrix_pushed = true;
    glPushMatrix();
    glTranslatef(owed_translation[0], owed_translation[1], owed_translation[2]);
    for (int i = 0; i < owed_scale_count; ++i) glScalef(owed_scales[i], owed_scales[i], owed_scales[i]);
}

void settle_colour() {
    if (!colour_owed) return;
    colour_owed = false;
    if (colour_known && owed_colour.r == set_colour.r && owed_colour.g == set_colour.g &&
        owed_colour.b == set_colour.b)
        return;
    glColor3ub(owed_colour.r, owed_colour.g, owed_colour.b);
    set_colour = owed_colour;
    colour_known = true;
}

void settle_texture() {
    if (!texture_owed) return;
    texture_owed = false;
    if (texture_known && owed_texture == set_texture) return;
    glBindTexture(GL_TEXTURE_2D, owed_texture);
    set_texture = owed_texture;
    texture_known = true;
}

}  // namespace

void begin_view_box_calls() {
    in_box = true;
    matrix_owed = matrix_pushed = false;
    settings_set = false;
    colour_owed = colour_known = false;
    texture_owed = texture_known = false;
}

// The colour and texture of the last cell stay set for the rest of the frame,
// drawn or not.
void end_view_box_calls() {
    settle_colour();
    settle_texture();
    in_box = false;
}

void push_cell_matrix(float dx, float dy, float dz) {
    if (!in_box) {
        glPushMatrix();
        glTranslatef(dx, dy, dz);
        return;
    }
    matrix_owed = true;
    matrix_pushed = false;
    owed_translation[0] = dx;
    owed_translation[1] = dy;
    owed_translation[2] = dz;
    owed_scale_count = 0;
}

void pop_cell_matrix() {
    if (in_box && !matrix_pushed) {
        matrix_owed = false;
        return;
    }
    matrix_pushed = false;
    glPopMatrix();
}

void set_cell_settings() {
    if (in_box && settings_set) return;
    settings_set = in_box;
    glDisable(GL_LIGHT1);
    glDisable(GL_LIGHT2);
    glEnable(GL_COLOR_MATERIAL);
}

void set_cell_colour(LightColour colour) {
    if (!in_box) {
        glColor3ub(colour.r, colour.g, colour.b);
        return;
    }
    owed_colour = colour;
    colour_owed = true;
}

void scale_cell(float s) {
    if (matrix_owed && owed_scale_count == OWED_SCALE_ROOM) settle_matrix();
    if (!matrix_owed) {
        glScalef(s, s, s);
        return;
    }
    owed_scales[owed_scale_count++] = s;
}

void bind_cell_texture(unsigned int name) {
    if (!in_box) {
        glBindTexture(GL_TEXTURE_2D, name);
        return;
    }
    owed_texture = name;
    texture_owed = true;
}

void begin_cell_batch() {
    settle_matrix();
    settle_colour();
    settle_texture();
    glBegin(GL_QUADS);
}
