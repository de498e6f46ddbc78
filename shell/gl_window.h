// The one window with its device context and OpenGL rendering context.
#pragma once

#include <cstdint>

#include "platform/platform.h"

inline constexpr int COLOR_BITS = 16;

extern HINSTANCE app_instance;
extern HWND main_window;
extern HDC gl_dc;
extern HGLRC gl_context;
extern PIXELFORMATDESCRIPTOR pixel_format;

// 1: the window is shown with a current context, projection, fixed GL state
// and textures. 0: a step failed and nothing is left open.
int open_gl_window(const char* title, int width, int height, int bits, uint8_t fullscreen);
void close_gl_window();
void set_projection(int width, int height);
int init_gl_state();
