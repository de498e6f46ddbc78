// The view box as it was first written: every interior cell issues its whole
// GL pattern (a matrix push, a translation, the three settings, a colour, a
// scale, two binds, three batches, empty or not, a cube where an object
// stands, and a pop). It does the game's own work in the same order as the
// game's frame, so the two must leave the same pixels, the same world and the
// same GL state; the frame benchmark times the game against it.
#pragma once

// One cell and its object cube, each with every GL call.
void full_pattern_block_cell(int x, int y, int z);
void full_pattern_object_cell(int kind, int x, int y, int z);
// Every interior cell of the box, z outermost, with its pushed matrix.
void full_pattern_view_box();
// The game's frame with the full-pattern view box; always 1.
int full_pattern_frame();
