// The least a program can do to show a GL frame: a double-buffered RGBA
// window of the game's start size at the screen's corner, cleared white and
// presented once. The start-up benchmark measures the game against it. It
// stays until it is killed, so that the frame can be seen.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                          GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                          GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                          GLX_DEPTH_SIZE, 16, 0};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), wanted, &count);
    if (!configs || count == 0) return 1;
    XVisualInfo* visual = glXGetVisualFromFBConfig(d, configs[0]);
    if (!visual) return 1;
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes = {};
    attributes.colormap = XCreateColormap(d, root, visual->visual, AllocNone);
    attributes.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(d, root, 0, 0, 960, 720, 0, visual->depth, InputOutput, visual->visual,
                             CWColormap | CWEventMask, &attributes);
    XMapRaised(d, w);
    XEvent event;
    do XNextEvent(d, &event);
    while (event.type != MapNotify);
    GLXContext context = glXCreateNewContext(d, configs[0], GLX_RGBA_TYPE, nullptr, True);
    if (!context || !glXMakeCurrent(d, w, context)) return 1;
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glXSwapBuffers(d, w);
    glFinish();
    XSync(d, False);
    for (;;) pause();
}
