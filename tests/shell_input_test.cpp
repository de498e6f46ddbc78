// The window procedure, key polling and the cursor mapping, through the seam:
// no X server is asked.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/seam.h"
#include "shell/input.h"
#include "world/world.h"

namespace {

// Every input global at a value that no message writes, so any write shows.
constexpr uint8_t untouched = 7;

// Snapshot of the input globals that a message can change. The defaulted == lets EXPECT_EQ compare
// whole states, and key_a stands for key_down['A'].
struct InputState {
    uint8_t active;
    uint8_t key_a;
    int32_t x, y;
    int32_t buttons[3];
    bool operator==(const InputState&) const = default;
};

// Sentinel state, with 7 for flags and buttons and -5 for the mouse coordinates. No tested message
// writes these values, so any write shows in the comparison.
InputState start_state() {
    return {untouched, untouched, -5, -5, {untouched, untouched, untouched}};
}

// Reads the live globals in the same field order as start_state.
InputState current_state() {
    return {window_active, key_down['A'], mouse_x, mouse_y,
            {mouse_button[0], mouse_button[1], mouse_button[2]}};
}

void print_to(const InputState& s, std::ostream* os) {
    *os << "active " << int{s.active} << " key " << int{s.key_a} << " mouse " << s.x << "," << s.y
        << " buttons " << s.buttons[0] << s.buttons[1] << s.buttons[2];
}
// gtest finds PrintTo by argument-dependent lookup, so failed comparisons print the named fields
// instead of raw bytes.
void PrintTo(const InputState& s, std::ostream* os) { print_to(s, os); }

class Input : public testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        seam::record_sleeps(true);
        // Records which messages reach DefWindowProcA; each case below checks this record.
        seam::record_default_handling(true);
        // Key polls read a fake table filled through seam::set_key_state.
        seam::use_fake_keys(true);
        // All 256 key entries start at the sentinel, so the out-of-table test can see whether any
        // entry was written.
        std::memset(key_down, untouched, sizeof key_down);
        InputState s = start_state();
        window_active = s.active;
        mouse_x = s.x;
        mouse_y = s.y;
        for (int i = 0; i < 3; ++i) mouse_button[i] = s.buttons[i];
    }
    void TearDown() override { seam::reset(); }

    // Removes and returns every queued message, oldest first, leaving the queue empty.
    static std::vector<MSG> drain() {
        std::vector<MSG> got;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) got.push_back(msg);
        return got;
    }
};

struct ProcCase {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    bool to_default;  // handed to DefWindowProcA
    // Globals expected after the call.
    InputState after;
};

// Builds an expected state by changing fields of the sentinel state; captureless lambdas convert
// to this function pointer.
InputState with(void (*change)(InputState&)) {
    InputState s = start_state();
    change(s);
    return s;
}

TEST_F(Input, WindowProcedureActsOnItsMessagesAndPassesTheRestOn) {
    // WM_ACTIVATE sets active from the high word alone: a zero high word gives 1 whatever the low
    // word, and a nonzero one gives 0. WM_SYSCOMMAND refuses 0xF140 and 0xF170 only on an exact
    // match, so 0xF141 is passed on. Mouse coordinates come from the unsigned low and high words,
    // so 0xFFFF0010 gives x 16 and y 65535. Button index 1 is middle and 2 is right. Double-clicks
    // and paint go to the default handler.
    const ProcCase cases[] = {
        {"size", WM_SIZE, 0, 0x02D003C0, false, start_state()},
        {"activate, inactive", WM_ACTIVATE, 0x0000, 0, false, with([](InputState& s) { s.active = 1; })},
        {"activate, by click", WM_ACTIVATE, 0x0002, 0, false, with([](InputState& s) { s.active = 1; })},
        {"activate, minimised", WM_ACTIVATE, 0x00010000, 0, false,
         with([](InputState& s) { s.active = 0; })},
        {"activate, minimised and active", WM_ACTIVATE, 0xFFFF0001, 0, false,
         with([](InputState& s) { s.active = 0; })},
        {"key down", WM_KEYDOWN, 'A', 0, false, with([](InputState& s) { s.key_a = 1; })},
        {"key up", WM_KEYUP, 'A', 0, false, with([](InputState& s) { s.key_a = 0; })},
        {"screen saver refused", WM_SYSCOMMAND, 0xF140, 0, false, start_state()},
        {"monitor power-off refused", WM_SYSCOMMAND, 0xF170, 0, false, start_state()},
        {"screen saver with low bits", WM_SYSCOMMAND, 0xF141, 0, true, start_state()},
        {"other system command", WM_SYSCOMMAND, 0xF060, 0, true, start_state()},
        {"mouse move", WM_MOUSEMOVE, 0, static_cast<LPARAM>(0xFFFF0010u), false,
         with([](InputState& s) { s.x = 16, s.y = 65535; })},
        {"mouse move at the origin", WM_MOUSEMOVE, 0, 0, false,
         with([](InputState& s) { s.x = 0, s.y = 0; })},
        {"left down", WM_LBUTTONDOWN, 0, 0, false, with([](InputState& s) { s.buttons[0] = 1; })},
        {"left up", WM_LBUTTONUP, 0, 0, false, with([](InputState& s) { s.buttons[0] = 0; })},
        {"right down", WM_RBUTTONDOWN, 0, 0, false, with([](InputState& s) { s.buttons[2] = 1; })},
        {"right up", WM_RBUTTONUP, 0, 0, false, with([](InputState& s) { s.buttons[2] = 0; })},
        {"middle down", WM_MBUTTONDOWN, 0, 0, false, with([](InputState& s) { s.buttons[1] = 1; })},
        {"middle up", WM_MBUTTONUP, 0, 0, false, with([](InputState& s) { s.buttons[1] = 0; })},
        {"left double-click", WM_LBUTTONDBLCLK, 0, 0, true, start_state()},
        {"right double-click", WM_RBUTTONDBLCLK, 0, 0, true, start_state()},
        {"middle double-click", WM_MBUTTONDBLCLK, 0, 0, true, start_state()},
        {"paint", 0x000F, 0, 0, true, start_state()},
    };
    for (const ProcCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again restores the sentinel globals and clears the recorded default
        // handling between cases.
        SetUp();
        // Every case expects a result of 0, whether the message is handled or passed on.
        EXPECT_EQ(window_proc(nullptr, c.message, c.wparam, c.lparam), 0);
        EXPECT_EQ(current_state(), c.after);
        EXPECT_EQ(seam::default_handled(), c.to_default ? std::vector<UINT>{c.message} : std::vector<UINT>{});
        EXPECT_TRUE(drain().empty()) << "no message posted";
    }
}

TEST_F(Input, KeyMessagesOutsideTheTableWriteNothing) {
    // Key codes of 256 and above, up to all bits set, lie outside the 256-entry key_down table.
    for (WPARAM code : {WPARAM{256}, WPARAM{0x1FF}, WPARAM{0xFFFFFFFF}, ~WPARAM{0}}) {
        EXPECT_EQ(window_proc(nullptr, WM_KEYDOWN, code, 0), 0);
        EXPECT_EQ(window_proc(nullptr, WM_KEYUP, code, 0), 0);
    }
    // Every entry still holds the sentinel, so none of these codes was folded back into the table.
    for (int vk = 0; vk < 256; ++vk) EXPECT_EQ(key_down[vk], untouched) << vk;
    EXPECT_EQ(current_state(), start_state());
}

TEST_F(Input, CloseRequestPostsQuitWithCodeZero) {
    // The close request is answered by posting WM_QUIT with code 0 rather than by passing it on.
    EXPECT_EQ(window_proc(nullptr, WM_CLOSE, 0, 0), 0);
    std::vector<MSG> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_QUIT);
    EXPECT_EQ(got[0].wParam, 0u);
    EXPECT_TRUE(seam::default_handled().empty());
}

// Through the queue and the class table, as the main loop delivers them.
TEST_F(Input, HeldKeyStaysDownThroughRepeatsAndOneReleaseClearsIt) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "OpenGL";
    // DispatchMessageA reaches window_proc through this registration; without it the delivered
    // keys would reach no procedure.
    ASSERT_NE(RegisterClassA(&wc), 0);
    // Queues one message and sends it down the main loop's path: peek, translate, dispatch.
    auto deliver = [](UINT message, WPARAM vk) {
        seam::queue_message(MSG{nullptr, message, vk, 0, 0, {0, 0}});
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    };
    for (int i = 0; i < 5; ++i) {
        // Repeated key-down messages, as auto-repeat sends them, keep the key at 1.
        deliver(WM_KEYDOWN, 'A');
        EXPECT_EQ(key_down['A'], 1);
    }
    deliver(WM_KEYUP, 'A');
    EXPECT_EQ(key_down['A'], 0);
    // Only the released key changes; B still holds the sentinel.
    EXPECT_EQ(key_down['B'], untouched);
    // The name must be freed: as the ClassTable test shows, registering under a name already held
    // fails.
    EXPECT_TRUE(UnregisterClassA("OpenGL", nullptr));
}

TEST_F(Input, QueueHandsOutOldestFirstAndAnswersAtOnceWhenEmpty) {
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    seam::queue_message(MSG{nullptr, WM_KEYDOWN, 'X', 0, 0, {0, 0}});
    // Queued after the key message, so it comes out second.
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, 0));  // looking leaves it queued
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    std::vector<MSG> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wParam, WPARAM{'X'});
    EXPECT_EQ(got[1].message, WM_QUIT);
    EXPECT_EQ(got[1].wParam, 3u);
    // Dispatching WM_QUIT with no window returns 0.
    EXPECT_EQ(DispatchMessageA(&got[1]), 0);
}

TEST(ClassTable, RegisteringTwiceFailsUntilUnregistered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "OpenGL";
    EXPECT_NE(RegisterClassA(&wc), 0);
    // A second registration under a name already held returns 0. Unregistering a name that is not
    // held fails too, and the name can then be registered again.
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_TRUE(UnregisterClassA("OpenGL", nullptr));
    EXPECT_FALSE(UnregisterClassA("OpenGL", nullptr));
    EXPECT_NE(RegisterClassA(&wc), 0);
}

TEST_F(Input, KeyPollReadsBitFifteenOnly) {
    struct {
        uint16_t raw;
        int down;
    } const cases[] = {{0x8000, 1}, {0x8001, 1}, {0x0001, 0}, {0x0000, 0}, {0xFFFF, 1}, {0x7FFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        seam::set_key_state('T', c.raw);
        seam::clear_key_polls();
        EXPECT_EQ(is_key_down('T'), c.down);
        EXPECT_EQ(is_key_up('T'), 1 - c.down);
        // is_key_down and is_key_up each poll the key once, so neither reuses an earlier reading.
        EXPECT_EQ(seam::key_polls(), (std::vector<int>{'T', 'T'}));
    }
    // VK_LBUTTON was never set in the fake table and reads up; codes outside 0..255 read up as
    // well.
    EXPECT_EQ(is_key_down(VK_LBUTTON), 0);
    EXPECT_EQ(is_key_down(256), 0);
    EXPECT_EQ(is_key_down(-1), 0);
}

struct CursorCase {
    RECT rect;
    LONG cursor;  // x for the column cases, y for the row cases
    int expected;
};

// Fixes the window and puts the cursor at the given column; the row, 5, does not affect the
// result.
int overlay_x_at(const CursorCase& c) {
    seam::set_window_rect(c.rect);
    seam::set_cursor(c.cursor, 5);
    return cursor_overlay_x(nullptr);
}

int overlay_y_at(const CursorCase& c) {
    seam::set_window_rect(c.rect);
    seam::set_cursor(5, c.cursor);
    return cursor_overlay_y(nullptr);
}

// 960 by 720 is three times the 320 by 240 overlay, and the 320 window maps one to one.
constexpr RECT window_960 = {0, 0, 960, 720};
constexpr RECT window_320 = {0, 0, 320, 240};

TEST_F(Input, CursorColumnsMapByTheWindowWidth) {
    // Column = (cursor x - left) * 320 / width, truncated toward zero. On the 960 window, x 2
    // gives 0, x 3 gives 1, x -2 gives 0 and x -3 gives -1. Nothing is clamped, so x 960 gives
    // 320. With left 100, x 103 gives 1 and x 99 gives 0.
    const CursorCase cases[] = {
        {window_960, 0, 0},      {window_960, 1, 0},    {window_960, 2, 0},    {window_960, 3, 1},
        {window_960, 959, 319},  {window_960, 960, 320}, {window_960, -1, 0},  {window_960, -2, 0},
        {window_960, -3, -1},    {window_320, 0, 0},     {window_320, 319, 319}, {window_320, -1, -1},
        {{0, 0, 640, 480}, 639, 319}, {{0, 0, 1280, 960}, 1279, 319}, {{0, 0, 1280, 960}, 4, 1},
        {{100, 50, 1060, 770}, 103, 1}, {{100, 50, 1060, 770}, 99, 0},
    };
    for (const CursorCase& c : cases) EXPECT_EQ(overlay_x_at(c), c.expected) << "x " << c.cursor << " right " << c.rect.right;
}

TEST_F(Input, CursorRowsCountUpFromOnePastTheBottomRow) {
    // Rows count up from the bottom edge as (bottom - cursor y) * 240 / height. So y 719 on the
    // 720-high window gives 0, y 0 gives 240 and y 723 gives -1. On the 240-high window, y 177 is
    // offset 63 yet gives 62, the rounding case tested next.
    const CursorCase cases[] = {
        {window_960, 719, 0},  {window_960, 0, 240},  {window_960, 720, 0},   {window_960, 723, -1},
        {window_320, 239, 1},  {window_320, 177, 62}, {window_320, 0, 240},   {window_320, 240, 0},
        {window_320, 241, -1}, {{0, 0, 640, 480}, 479, 0}, {{0, 0, 1280, 960}, 0, 240},
        {{100, 50, 1060, 770}, 50, 240}, {{100, 50, 1060, 770}, 769, 0},
    };
    for (const CursorCase& c : cases) EXPECT_EQ(overlay_y_at(c), c.expected) << "y " << c.cursor << " bottom " << c.rect.bottom;
}

// Rounding the quotient before scaling puts these offsets one below the exact
// offset * 240 / height, at every window height.
TEST_F(Input, RoundedQuotientLowersFourRowsAtEachHeight) {
    // For each k the height and the offsets both scale by k, so each offset/height fraction, and
    // the result, is the same at every height.
    const int expected[] = {62, 124, 125, 126};
    for (int k = 1; k <= 4; ++k) {
        const int height = 240 * k;
        const int offsets[] = {63 * k, 125 * k, 126 * k, 127 * k};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "height " << height << " offset " << offsets[i]);
            EXPECT_EQ(overlay_y_at({{0, 0, 320 * k, height}, height - offsets[i], 0}), expected[i]);
            int exact = offsets[i] * 240 / height;
            // Example: offset 63 at height 240 gives exactly 63, one above the 62 that the mapping
            // returns.
            EXPECT_EQ(exact, expected[i] + 1);
        }
    }
}

TEST_F(Input, FurtherCursorOperations) {
    // Left 10, bottom 740, width 960 and height 720, with the cursor at (13, 700).
    seam::set_window_rect({10, 20, 970, 740});
    seam::set_cursor(13, 700);
    // Window x is cursor x - left, 13 - 10 = 3, and window y counts up from the bottom, 740 - 700
    // = 40.
    EXPECT_EQ(cursor_window_x(nullptr), 3);
    EXPECT_EQ(cursor_window_y(nullptr), 40);
    // The shift is added to the column offset before scaling: (3 + 0) * 320 / 960 = 1, (3 - 3)
    // gives 0 and (3 + 957) gives 320.
    EXPECT_EQ(cursor_overlay_x_shifted(nullptr, 0), 1);
    EXPECT_EQ(cursor_overlay_x_shifted(nullptr, -3), 0);
    EXPECT_EQ(cursor_overlay_x_shifted(nullptr, 957), 320);
    // h widens the divisor, and the middle argument is not read.
    EXPECT_EQ(cursor_overlay_y_shifted(nullptr, 12345, 240), 10);
    // With no shift this equals the plain row mapping, 40 * 240 / 720 = 13.
    EXPECT_EQ(cursor_overlay_y_shifted(nullptr, 0, 0), cursor_overlay_y(nullptr));
}

// Whatever rectangle and cursor the platform reports, the mapping is defined.
TEST_F(Input, ExtremeRectanglesAndCursorsStayDefined) {
    // A rectangle of zero width and height gives 0 for both mappings rather than a division by
    // zero.
    seam::set_window_rect({0, 0, 0, 0});
    seam::set_cursor(500, 500);
    EXPECT_EQ(cursor_overlay_x(nullptr), 0);
    EXPECT_EQ(cursor_overlay_y(nullptr), 0);
    // Width and height here are 2^32 - 1, too large for int32. The mappings still give the full
    // 320 and 240, and the window offsets stop at INT32_MAX.
    seam::set_window_rect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    seam::set_cursor(INT32_MAX, INT32_MIN);
    EXPECT_EQ(cursor_overlay_x(nullptr), 320);
    EXPECT_EQ(cursor_overlay_y(nullptr), 240);
    EXPECT_EQ(cursor_window_x(nullptr), INT32_MAX);
    EXPECT_EQ(cursor_window_y(nullptr), INT32_MAX);
    // A width of -1 with a large negative offset gives a huge positive column; the window x stops
    // at INT32_MIN.
    seam::set_window_rect({INT32_MAX, 0, INT32_MAX - 1, 0});
    seam::set_cursor(INT32_MIN, INT32_MAX);
    EXPECT_EQ(cursor_overlay_x(nullptr), INT32_MAX);  // -2^32 / -1 * 320, saturated
    EXPECT_EQ(cursor_window_x(nullptr), INT32_MIN);
    // With height 0 plus INT32_MIN as the divisor and an offset of 0 - INT32_MAX, the quotient is
    // close to 1 and the row comes out as 240.
    EXPECT_EQ(cursor_overlay_y_shifted(nullptr, 0, INT32_MIN), 240);
}

}  // namespace
