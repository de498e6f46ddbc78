// The GL window on the real X server with Mesa: placement and size, the pixel
// format, the projection and fixed GL state, re-creation and failure.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/seam.h"
#include "shell/gl_window.h"
#include "textures/bitmaps.h"
#include "textures/textures.h"
#include "world/world.h"
#include "tests/support/game_state.h"
// Last: Xlib's macros would clash with the headers above.
#include "tests/support/game_window_test.h"
#include <X11/Xatom.h>

namespace {

// Every test here has its own X connection, probe_display, from the base fixture. game_window
// looks up the window by the title that every open in this file passes, and the tests take a
// result of 0 to mean that no such window is left.
class GlWindow : public ProbeDisplayTest {
protected:
    Window game_window() { return probe::find_window(probe_display, "TALMIR"); }
};

// After a close, or after an open that failed, all four handles must be null so that the next open
// starts from nothing.
void expect_nothing_open() {
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(gl_dc, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    EXPECT_EQ(app_instance, nullptr);
}

// Compares only the colour channels as a whole, so one failed check shows the full triple.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Reads from the current GL framebuffer, where the origin is the bottom-left pixel; (0, 0) and
// (width - 1, height - 1) are therefore opposite corners. Alpha is dropped.
Rgb read_pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

// The size is the 320 by 240 picture times k, for example 960 by 720 at scale 3. Each pass closes
// the window at its end, so every open starts with nothing made.
TEST_F(GlWindow, OpensBorderlessAtTheOriginWithTheExactSizeForEveryScale) {
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(testing::Message() << "scale " << k);
        const int width = 320 * k, height = 240 * k;
        ASSERT_EQ(open_gl_window("TALMIR", width, height, COLOR_BITS, 1), 1) << platform_failure_text();
        EXPECT_NE(app_instance, nullptr);
        EXPECT_NE(gl_dc, nullptr);
        EXPECT_NE(gl_context, nullptr);

        Window w = game_window();
        ASSERT_NE(w, 0u);
        probe::Geometry g = probe::geometry(probe_display, w);
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 0);
        EXPECT_EQ(g.width, static_cast<unsigned>(width));
        EXPECT_EQ(g.height, static_cast<unsigned>(height));
        XWindowAttributes attributes;
        XGetWindowAttributes(probe_display, w, &attributes);
        // The map state is read right after open returns, with no wait, so the window must already
        // be mapped by then.
        EXPECT_EQ(attributes.map_state, IsViewable) << "shown before open returns";
        EXPECT_FALSE(attributes.override_redirect) << "the window must be able to take the focus";
        EXPECT_EQ(attributes.border_width, 0);

        // Motif hints: decorations given (flag 2), and none of them.
        Atom motif = XInternAtom(probe_display, "_MOTIF_WM_HINTS", False), type;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Five items are asked for. Xlib hands format-32 items back as longs in memory, which is
        // why the data is read as long: index 0 holds the flags and index 2 the decorations.
        ASSERT_EQ(XGetWindowProperty(probe_display, w, motif, 0, 5, False, AnyPropertyType, &type,
                                     &format, &count, &remaining, &data),
                  Success);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(count, 5u);
        const long* motif_hints = reinterpret_cast<const long*>(data);
        EXPECT_EQ(motif_hints[0] & 2, 2);
        EXPECT_EQ(motif_hints[2], 0);
        XFree(data);

        // A minimum equal to the maximum on both axes pins the size, so the window manager offers
        // no resizing.
        XSizeHints hints = {};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(probe_display, w, &hints, &supplied));
        EXPECT_EQ(hints.min_width, width);
        EXPECT_EQ(hints.max_width, width);
        EXPECT_EQ(hints.min_height, height);
        EXPECT_EQ(hints.max_height, height);

        // Every field starts at -1, so a call that leaves the rectangle untouched fails each
        // check. The right and bottom edges equal the width and height because the window starts
        // at the origin.
        RECT r = {-1, -1, -1, -1};
        EXPECT_TRUE(GetWindowRect(main_window, &r));
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, width);
        EXPECT_EQ(r.bottom, height);

        // A freshly opened window clears to the key colour, and these reads check it at both
        // corners.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(read_pixel(0, 0), (Rgb{255, 0, 229}));
        EXPECT_EQ(read_pixel(width - 1, height - 1), (Rgb{255, 0, 229}));

        close_gl_window();
        expect_nothing_open();
        XSync(probe_display, False);
        EXPECT_EQ(game_window(), 0u) << "closing destroys the window";
    }
}

// The depth buffer need only have at least 16 bits. atof reads the leading major.minor number of
// the version string and ignores any vendor text after it.
TEST_F(GlWindow, ContextHasEightBitsPerChannelDoubleBufferAndDepth) {
    ASSERT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 1);
    GLint bits[4] = {}, depth = 0;
    GLboolean doubled = GL_FALSE;
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubled);
    EXPECT_EQ(bits[0], 8);
    EXPECT_EQ(bits[1], 8);
    EXPECT_EQ(bits[2], 8);
    EXPECT_GE(depth, 16);
    EXPECT_EQ(doubled, GL_TRUE);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_GE(std::atof(version), 1.1);
}

// The swap is counted by the seam. glFinish and XSync run before XGetImage so that the server
// holds the presented frame when it is read. The pixel is masked to its low 24 bits and compared
// with (255, 0, 229) packed as one value.
TEST_F(GlWindow, SwapShowsTheBackBufferAndIsCounted) {
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int before = seam::swap_count();
    EXPECT_TRUE(SwapBuffers(gl_dc));
    EXPECT_EQ(seam::swap_count(), before + 1);
    // The X window itself now shows the cleared picture.
    glFinish();
    XSync(probe_display, False);
    XImage* shown = XGetImage(probe_display, game_window(), 160, 120, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    unsigned long pixel = XGetPixel(shown, 0, 0);
    XDestroyImage(shown);
    EXPECT_EQ(pixel & 0xFFFFFF, 0xFF00E5u);
}

// The second open passes 24 bits and no fullscreen, yet the colour bits stay 16, so the record
// keeps what the first open wrote. fullscreen_requested follows the last open's argument.
TEST_F(GlWindow, PixelFormatRecordIsFilledOnTheFirstOpenOnly) {
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, 0x110, 1), 1);  // low 8 bits: 16
    EXPECT_EQ(pixel_format.nSize, 40);
    EXPECT_EQ(pixel_format.nVersion, 1);
    EXPECT_EQ(pixel_format.dwFlags, 0x25u);
    EXPECT_EQ(pixel_format.iPixelType, PFD_TYPE_RGBA);
    EXPECT_EQ(pixel_format.cColorBits, 16);
    EXPECT_EQ(pixel_format.cDepthBits, 16);
    EXPECT_EQ(pixel_format.cAlphaBits, 0);
    EXPECT_EQ(pixel_format.cAccumBits, 0);
    EXPECT_EQ(pixel_format.cStencilBits, 0);
    close_gl_window();
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, 24, 0), 1);
    EXPECT_EQ(pixel_format.cColorBits, 16);
    EXPECT_EQ(fullscreen_requested, 0);
}

// GL returns matrices in column-major order. Each element must lie within 1e-6 of the expected
// value.
void expect_matrix(GLenum which, const double (&expected)[16]) {
    GLdouble m[16];
    glGetDoublev(which, m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;
}

// gluPerspective's matrix for 45 degrees, the given aspect, near 0.1f widened and far 100.
void expect_perspective(double aspect) {
    // f is the cotangent of half the 45-degree field. The near plane is the float 0.1f widened to
    // double, not 0.1, so the expected matrix matches a near plane stored as a float. In
    // column-major order, element 11 holds -1 and element 14 holds 2 far n / (n - far).
    const double f = 1.0 / std::tan(45.0 / 2 * 3.14159265358979323846 / 180);
    const double n = static_cast<double>(0.1f), far = 100.0;
    const double expected[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + n) / (n - far), -1,
                                 0, 0, 2 * far * n / (n - far), 0};
    expect_matrix(GL_PROJECTION_MATRIX, expected);
}

TEST_F(GlWindow, ProjectionAndFixedStateReadBack) {
    ASSERT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 1);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 960);
    EXPECT_EQ(viewport[3], 720);
    // The aspect is divided in float and then widened, which gives the same ratio as one formed
    // from floats.
    expect_perspective(static_cast<double>(960.0f / 720.0f));
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expect_matrix(GL_MODELVIEW_MATRIX, identity);

    // Each query starts from -1, so a name that GL does not answer fails visibly. The expected
    // binding is the name held in slot 23.
    struct {
        GLenum name;
        GLint value;
    } const integers[] = {
        {GL_MATRIX_MODE, GL_MODELVIEW},     {GL_SHADE_MODEL, GL_SMOOTH},
        {GL_DEPTH_FUNC, GL_LEQUAL},         {GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
        {GL_BLEND_SRC, GL_SRC_ALPHA},       {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
        {GL_TEXTURE_BINDING_2D, static_cast<GLint>(texture_ids[23])},
        {GL_UNPACK_ALIGNMENT, 4},
    };
    for (const auto& i : integers) {
        GLint v = -1;
        glGetIntegerv(i.name, &v);
        EXPECT_EQ(v, i.value) << "state 0x" << std::hex << i.name;
    }
    struct {
        GLenum cap;
        bool on;
    } const caps[] = {{GL_TEXTURE_2D, true}, {GL_DEPTH_TEST, true}, {GL_BLEND, false},
                      {GL_LIGHTING, false},  {GL_CULL_FACE, false}, {GL_FOG, false}};
    // glIsEnabled returns GL_TRUE or GL_FALSE, and the comparison turns that into the bool in the
    // table.
    for (const auto& c : caps) EXPECT_EQ(glIsEnabled(c.cap) == GL_TRUE, c.on) << "cap 0x" << std::hex << c.cap;

    GLfloat clear[4], colour[4];
    GLdouble clear_depth = 0;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetDoublev(GL_DEPTH_CLEAR_VALUE, &clear_depth);
    // The clear alpha is 0 and the current colour is white with alpha 0.5.
    EXPECT_EQ(clear[0], 1.0f);
    EXPECT_EQ(clear[1], 0.0f);
    // One step below 0.9f, which Mesa would store as 230.
    EXPECT_EQ(clear[2], std::nextafter(0.9f, 0.0f));
    EXPECT_EQ(clear[3], 0.0f);
    EXPECT_EQ(clear_depth, 1.0);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    EXPECT_EQ(colour[3], 0.5f);
}

// A height of 0 is raised to 1, so the viewport is 200 by 1 and the aspect is 200 rather than a
// division by zero. The matrix mode is left at modelview.
TEST_F(GlWindow, ProjectionOfAZeroHeightTakesOne) {
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
    set_projection(200, 0);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 200);
    EXPECT_EQ(viewport[3], 1);
    expect_perspective(200.0);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

// Binds the name and leaves it bound, then reads the size of level 0; a texture that was never
// given pixels reports 0.
GLint level_size(unsigned int name, GLenum which) {
    glBindTexture(GL_TEXTURE_2D, name);
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &v);
    return v;
}

// Frees any earlier pixels of the slot and allocates width times height times 3 bytes, all set to
// the shade. For example, 64 by 32 gives 6144 bytes.
void give_slot(int slot, int width, int height, uint8_t shade) {
    ImageRec& image = images[slot];
    delete[] image.pixels;
    image.pixels = new uint8_t[static_cast<size_t>(width) * height * 3];
    std::fill(image.pixels, image.pixels + width * height * 3, shade);
    image.width = width;
    image.height = height;
    image.channels = 3;
}

// The first TEXTURE_NAME_COUNT slots must hold non-zero names, 32 of them and all distinct; every
// slot after them holds 0. Slots 1 and 10 had no image, so their level 0 is 0 by 0, yet every name
// checked has nearest filtering both ways.
void expect_textures_from_images() {
    std::set<unsigned int> names;
    for (int slot = 0; slot < TEXTURE_NAME_COUNT; ++slot) {
        EXPECT_NE(texture_ids[slot], 0u) << slot;
        names.insert(texture_ids[slot]);
    }
    EXPECT_EQ(names.size(), 32u) << "32 distinct names";
    for (int slot = TEXTURE_NAME_COUNT; slot < image_slot_count; ++slot) EXPECT_EQ(texture_ids[slot], 0u);
    struct {
        int slot, width, height;
    } const sizes[] = {{0, 64, 32}, {5, 16, 16}, {23, 128, 64}, {1, 0, 0}, {10, 0, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.slot);
        EXPECT_EQ(level_size(texture_ids[s.slot], GL_TEXTURE_WIDTH), s.width);
        EXPECT_EQ(level_size(texture_ids[s.slot], GL_TEXTURE_HEIGHT), s.height);
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        EXPECT_EQ(filter, GL_NEAREST);
    }
}

TEST_F(GlWindow, ReopeningGivesTheNewContextItsTexturesFromTheSlots) {
    allocate_images();
    give_slot(0, 64, 32, 10);
    give_slot(5, 16, 16, 20);
    give_slot(23, 128, 64, 30);
    give_slot(8, 32, 32, 40);  // never uploaded
    ASSERT_EQ(open_gl_window("TALMIR", 960, 720, COLOR_BITS, 1), 1);
    expect_textures_from_images();
    // Moved windows come back at the origin after a re-creation.
    EXPECT_TRUE(MoveWindow(main_window, 100, 50, 960, 720, TRUE));
    RECT r;
    GetWindowRect(main_window, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 1060);
    EXPECT_EQ(r.bottom, 770);

    close_gl_window();
    expect_nothing_open();
    // The second open builds a new context, which must get the same texture layout again from the
    // slots. Its window comes back at the origin with the new 320 by 240 size, not at the moved
    // place.
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1) << "the class registers again";
    expect_textures_from_images();
    probe::Geometry g = probe::geometry(probe_display, game_window());
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, 320u);
    EXPECT_EQ(g.height, 240u);
    EXPECT_EQ(images[0].width, 64) << "the slots stay";

    close_gl_window();
    // A close with nothing open is allowed and leaves all four handles null.
    close_gl_window();  // finds nothing left
    expect_nothing_open();
    XSync(probe_display, False);
    EXPECT_EQ(game_window(), 0u);
}

// Sets images to null only while this test runs; the destructor puts the old table back even when
// an ASSERT ends the test early.
TEST_F(GlWindow, TexturesWithoutSlotsAreEmpty) {
    // No image table yet, whatever an earlier test in the process allocated.
    struct NoImages {
        ImageRec* kept = images;
        NoImages() { images = nullptr; }
        ~NoImages() { images = kept; }
    } no_images;
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1);
    EXPECT_EQ(level_size(texture_ids[0], GL_TEXTURE_WIDTH), 0);
    // With no image table, the textures exist but are empty, and the upload still reports success.
    EXPECT_EQ(upload_textures(), 1);
}

// Window managers and task bars group the window by its class, and offer to
// end a game that hangs by its process on its machine.
TEST_F(GlWindow, SaysWhoseWindowItIs) {
    ASSERT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 1) << platform_failure_text();
    Window w = game_window();
    ASSERT_NE(w, 0u);
    XClassHint hint = {};
    // Xlib allocates both class strings, so each is released with XFree.
    ASSERT_TRUE(XGetClassHint(probe_display, w, &hint));
    EXPECT_STREQ(hint.res_name, "talmir");
    EXPECT_STREQ(hint.res_class, "Talmir");
    XFree(hint.res_name);
    XFree(hint.res_class);

    Atom pid_atom = XInternAtom(probe_display, "_NET_WM_PID", False), type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Asks for one CARDINAL item. Format 32 means it comes back stored as a long, which is then
    // compared with this process's id.
    ASSERT_EQ(XGetWindowProperty(probe_display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                 &remaining, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no _NET_WM_PID";
    ASSERT_EQ(format, 32);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<const long*>(data), static_cast<long>(getpid()));
    XFree(data);

    XTextProperty machine = {};
    ASSERT_TRUE(XGetWMClientMachine(probe_display, w, &machine)) << "no WM_CLIENT_MACHINE";
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The machine name is built from nitems bytes and compared with the host name that gethostname
    // reports.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(machine.value), machine.nitems), host);
    XFree(machine.value);
}

// Registering a class named OpenGL beforehand makes the open fail. Nothing may be made, no X
// window may appear, and the class must still be registered afterwards, which the final unregister
// proves.
TEST_F(GlWindow, RegisteredClassStopsTheOpenWithNothingMade) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "OpenGL";
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(open_gl_window("TALMIR", 320, 240, COLOR_BITS, 1), 0);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(gl_dc, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    XSync(probe_display, False);
    EXPECT_EQ(game_window(), 0u);
    EXPECT_TRUE(UnregisterClassA("OpenGL", nullptr)) << "the open left the class alone";
}

}  // namespace
