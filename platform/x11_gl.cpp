// Device contexts, the pixel format and rendering contexts over GLX.
#include "platform/seam_state.h"
#include "platform/x11_backend.h"

namespace {

int attribute(Display* d, GLXFBConfig config, int name) {
    int value = 0;
    glXGetFBConfigAttrib(d, config, name, &value);
    return value;
}

// The composite keys on the clear colour read back exactly, which takes
// 8 bits per colour channel: neither fewer nor more.
bool suits(Display* d, GLXFBConfig config) {
    return attribute(d, config, GLX_RED_SIZE) == 8 && attribute(d, config, GLX_GREEN_SIZE) == 8 &&
           attribute(d, config, GLX_BLUE_SIZE) == 8 && attribute(d, config, GLX_DEPTH_SIZE) >= 16 &&
           attribute(d, config, GLX_DOUBLEBUFFER) && attribute(d, config, GLX_VISUAL_ID) != 0;
}

// Lower is better: no alpha, no stencil and no multisampling asked for.
int extras(Display* d, GLXFBConfig config) {
    return attribute(d, config, GLX_ALPHA_SIZE) + attribute(d, config, GLX_STENCIL_SIZE) +
           attribute(d, config, GLX_SAMPLES) * 64;
}

constexpr int64_t hidden_swap_period_ns = 100000000;
int64_t last_hidden_swap_ns = INT64_MIN / 2;

GLXDrawable drawable_of(HDC dc) { return dc && dc->window ? dc->window->xid : 0; }

// Why the server gave no context. Where it cannot render directly (another
// machine's server, or LIBGL_ALWAYS_INDIRECT) the GL library asks for an
// indirect context, which Xorg refuses with BadValue unless started with +iglx.
const char* context_refusal(Display* d, bool refused) {
    if (!refused) return "no OpenGL context for the window's visual";
    int glx = 0, event = 0, error = 0;
    x11::TrappedError e = x11::trapped_error();
    if (XQueryExtension(d, "GLX", &glx, &event, &error) && e.request == glx && e.code == BadValue)
        return "the X server refused an indirect OpenGL context (direct rendering is not available, and the "
               "server allows indirect GLX only when started with +iglx)";
    return "the X server refused the OpenGL context";
}

}  // namespace

namespace x11 {

bool choose_config(Display* d, GLXFBConfig* chosen) {
    static const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                 GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                                 GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                 GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16, 0};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), wanted, &count);
    if (!configs) return false;
    int best = -1;
    for (int i = 0; i < count; ++i)
        if (suits(d, configs[i]) && (best < 0 || extras(d, configs[i]) < extras(d, configs[best])))
            best = i;
    if (best >= 0) *chosen = configs[best];
    XFree(configs);
    return best >= 0;
}

}  // namespace x11

HDC GetDC(HWND window) {
    WindowTag* w = x11::find_window(window);
    return w ? &w->dc : nullptr;
}

int ReleaseDC(HWND window, HDC dc) { return x11::find_window(window) && dc == &window->dc; }

// The window's visual was fixed when it was made; the one format it offers is
// number 1, and it meets every request the game makes.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
    Display* d = x11::current_display();
    if (!d || !dc || !x11::find_window(dc->window) || !pfd) {
        x11::set_failure("no window for the pixel format");
        return 0;
    }
    GLXFBConfig config = dc->window->config;
    if (pfd->iPixelType != PFD_TYPE_RGBA || !(pfd->dwFlags & PFD_SUPPORT_OPENGL) ||
        attribute(d, config, GLX_DEPTH_SIZE) < pfd->cDepthBits) {
        x11::set_failure("no pixel format for the request");
        return 0;
    }
    return 1;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
    if (!dc || !x11::find_window(dc->window) || format != 1) {
        x11::set_failure("no such pixel format");
        return FALSE;
    }
    dc->format = format;
    return TRUE;
}

HGLRC wglCreateContext(HDC dc) {
    Display* d = x11::current_display();
    if (!d || !dc || !x11::find_window(dc->window) || dc->format == 0) return nullptr;
    x11::trap();
    // A legacy context: the game draws with OpenGL 1.1 immediate mode.
    GLXContext context = glXCreateNewContext(d, dc->window->config, GLX_RGBA_TYPE, nullptr, True);
    bool refused = x11::trapped();
    if (refused || !context) {
        if (context) glXDestroyContext(d, context);
        x11::set_failure(context_refusal(d, refused));
        return nullptr;
    }
    return new GlContextTag{context};
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
    Display* d = x11::current_display();
    if (!d) return FALSE;
    if (!context) return glXMakeCurrent(d, 0, nullptr);
    if (!dc || !x11::live_window(dc->window)) return FALSE;
    x11::trap();
    Bool made = glXMakeCurrent(d, drawable_of(dc), context->context);
    if (!x11::trapped() && made) return TRUE;
    x11::set_failure("the OpenGL context could not be made current on the window");
    return FALSE;
}

BOOL wglDeleteContext(HGLRC context) {
    Display* d = x11::current_display();
    if (!d || !context) return FALSE;
    if (glXGetCurrentContext() == context->context) glXMakeCurrent(d, 0, nullptr);
    glXDestroyContext(d, context->context);
    delete context;
    return TRUE;
}

BOOL SwapBuffers(HDC dc) {
    ++seam_state::swaps;
    Display* d = x11::current_display();
    if (!d || !dc || !x11::find_window(dc->window)) return FALSE;
    const WindowTag* w = dc->window;
    if (!w->gone && w->mapped && !w->minimised) {
        glXSwapBuffers(d, drawable_of(dc));
        return TRUE;
    }
    // A window that shows nothing (minimised, unmapped or gone) is sent no
    // picture, and the loop presents in every pass: such swaps come at most
    // ten times a second, each resting until an event comes or its tenth is
    // up, so that a key or the window's return still wakes the loop at once.
    // A save's steps, a second apart, never wait.
    glFlush();
    int64_t due = last_hidden_swap_ns + hidden_swap_period_ns;
    int64_t now = x11::monotonic_ns();
    if (due > now) x11::wait_for_event(d, static_cast<int>((due - now + 999999) / 1000000));
    last_hidden_swap_ns = x11::monotonic_ns();
    return !w->gone;
}
