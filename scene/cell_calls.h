// The GL calls of the cell faces and object cubes.
//
// Outside the view box each call goes out at once. Inside it (between
// begin_view_box_calls and end_view_box_calls) a cell's matrix, settings,
// colour and texture go out only before a batch that holds a face, and then
// only what differs from what is already set: most cells of the box are rock
// and draw nothing, and a software renderer revalidates its state at each
// state call. The box still leaves the GL state (colour, texture, settings,
// matrix stack) that issuing every call would have left.
#pragma once

#include "scene/lights.h"

void begin_view_box_calls();
void end_view_box_calls();

// glPushMatrix and glTranslatef(dx, dy, dz), for one cell of the box.
void push_cell_matrix(float dx, float dy, float dz);
// glPopMatrix, for the cell pushed last.
void pop_cell_matrix();

// glDisable(GL_LIGHT1), glDisable(GL_LIGHT2), glEnable(GL_COLOR_MATERIAL).
void set_cell_settings();
// glColor3ub.
void set_cell_colour(LightColour colour);
// glScalef(s, s, s).
void scale_cell(float s);
// glBindTexture(GL_TEXTURE_2D, name).
void bind_cell_texture(unsigned int name);
// glBegin(GL_QUADS), after whatever the calls above still owe.
void begin_cell_batch();
