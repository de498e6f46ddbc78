// The one window with its device context, rendering context, projection and
// fixed GL state.
#include "shell/gl_window.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "shell/input.h"
#include "textures/textures.h"
#include "world/world.h"

HINSTANCE app_instance;
HWND main_window;
// All four start null, and close_gl_window resets each to null, so it can tear down a partly
// opened window by testing each handle.
HDC gl_dc;
HGLRC gl_context;
// Colour and depth bits are filled on the first open; the rest stays 0.
PIXELFORMATDESCRIPTOR pixel_format = {
    .nSize = 40,
    .nVersion = 1,
    .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
    .iPixelType = PFD_TYPE_RGBA,
    .cColorBits = 0, .cRedBits = 0, .cRedShift = 0, .cGreenBits = 0, .cGreenShift = 0,
    .cBlueBits = 0, .cBlueShift = 0, .cAlphaBits = 0, .cAlphaShift = 0, .cAccumBits = 0,
    .cAccumRedBits = 0, .cAccumGreenBits = 0, .cAccumBlueBits = 0, .cAccumAlphaBits = 0,
    .cDepthBits = 0, .cStencilBits = 0, .cAuxBuffers = 0,
    .iLayerType = PFD_MAIN_PLANE,
    .bReserved = 0, .dwLayerMask = 0, .dwVisibleMask = 0, .dwDamageMask = 0};

namespace {

// The composite takes the cleared colour read back as (255, 0, 229). 0.9f
// itself reads back as 230 under Mesa, which rounds 0.9f * 255 in single
// precision to 229.5 and that to even; the float just below 0.9f reads back as
// 229 whichever way a driver rounds.
constexpr float clear_blue = 0.8999999166f;
// The two bounds leave exactly one float between them, the one just below 0.9f, so any other value
// fails to compile.
static_assert(clear_blue < 0.9f && clear_blue > 0.89999985f);

// The request's variable fields come from the first open only.
bool pixel_format_filled = false;

}  // namespace

// Each step builds on the one before: the device context comes from the window, the pixel format
// is set on that context, and the GL context must be current before set_projection and
// init_gl_state make GL calls. Any failure after the class is registered closes what exists and
// returns 0.
int open_gl_window(const char* title, int width, int height, int bits, uint8_t fullscreen) {
    RECT WindowRect;
    WindowRect.left = 0;
    WindowRect.top = 0;
    WindowRect.right = width;
    WindowRect.bottom = height;
    fullscreen_requested = fullscreen;
    app_instance = GetModuleHandleA(nullptr);

    WNDCLASSA wc;
    // CS_OWNDC gives the window a private device context, which keeps the pixel format set on it.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = app_instance;
    wc.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "OpenGL";
    // Fails while the class is still registered, so each open needs a close before it.
    if (!RegisterClassA(&wc)) return 0;

    const DWORD ex_style = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    // Grows the requested client rectangle to the outer size for this style, so the client area
    // comes out as width by height.
    AdjustWindowRectEx(&WindowRect, WS_POPUP, FALSE, ex_style);
    main_window = CreateWindowExA(ex_style, "OpenGL", title,
                                  WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                  WindowRect.right - WindowRect.left,
                                  WindowRect.bottom - WindowRect.top, nullptr, nullptr,
                                  app_instance, nullptr);
    if (!main_window) {
        close_gl_window();
        return 0;
    }

    // Only the first call fills the colour and depth bits, and later opens ignore bits; its low
    // byte is kept, so 0x120 gives 32.
    if (!pixel_format_filled) {
        pixel_format.cColorBits = static_cast<BYTE>(bits & 0xFF);
        pixel_format.cDepthBits = 16;
        pixel_format_filled = true;
    }

    gl_dc = GetDC(main_window);
    if (!gl_dc) {
        close_gl_window();
        return 0;
    }
    // Returns the driver's closest match, or 0 on failure; a window's pixel format can be set only
    // once.
    int index = ChoosePixelFormat(gl_dc, &pixel_format);
    if (!index) {
        close_gl_window();
        return 0;
    }
    if (!SetPixelFormat(gl_dc, index, &pixel_format)) {
        close_gl_window();
        return 0;
    }
    gl_context = wglCreateContext(gl_dc);
    if (!gl_context) {
        close_gl_window();
        return 0;
    }
    if (!wglMakeCurrent(gl_dc, gl_context)) {
        close_gl_window();
        return 0;
    }

    ShowWindow(main_window, SW_SHOW);
    SetForegroundWindow(main_window);
    SetFocus(main_window);
    set_projection(width, height);
    if (!init_gl_state()) {
        close_gl_window();
        return 0;
    }
    return 1;
}

void close_gl_window() {
    if (gl_context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(gl_context);
        gl_context = nullptr;
    }
    if (gl_dc) {
        ReleaseDC(main_window, gl_dc);
        gl_dc = nullptr;
    }
    if (main_window) {
        DestroyWindow(main_window);
        main_window = nullptr;
    }
    // Unregisters even after a failed create, so the next open can register the class again.
    UnregisterClassA("OpenGL", app_instance);
    app_instance = nullptr;
}

void set_projection(int width, int height) {
    // A zero height would divide by zero; 640 x 0 becomes 640 x 1, aspect 640.
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect and the near plane are single-precision values, widened.
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    gluPerspective(45.0, static_cast<double>(aspect), static_cast<double>(0.1f), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

int init_gl_state() {
    if (!upload_textures()) return 0;
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(1.0f, 0.0f, clear_blue, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // Alpha 0.5 and the blend function matter only while GL_BLEND is enabled, which this function
    // does not do.
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return 1;
}
