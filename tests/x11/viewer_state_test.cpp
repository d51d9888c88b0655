// The viewer's interaction, driven in-process: Form1 is shown on a private
// Xvfb and its key, tour, wheel, mouse-look and lighting methods are called
// directly; the view state, the GL state and the frames swapped are checked.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "drv/driver.h"
#include "forms/forms.h"
#include "gl/wgl.h"
#include "viewer/fare.h"
#include "viewer/form1.h"
#include "viewer/gl_deklarace.h"
#include "viewer/gl_inicializace.h"
#include "win/window_table.h"

#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, ...) must not meet the headers above.
#include "live_viewer.h"
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using testx::Ended;
using testx::LiveViewer;
using viewer::Form1;

namespace {

// Windows virtual-key codes, as v.press takes them: F1 to F10 are the consecutive codes 112 to
// 121.
constexpr int kF1 = 112, kF2 = 113, kF3 = 114, kF4 = 115, kF5 = 116, kF6 = 117, kF7 = 118, kF8 = 119, kF9 = 120,
              kF10 = 121;
// kLetterA is 65, the character code of 'A', so a plain letter press goes through the same path as
// the other keys and is no command.
constexpr int kEsc = 27, kPgUp = 33, kPgDn = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39,
              kDown = 40, kLetterA = 65;

// The lowest zoom_scale End and F2 reach; the tests compare it with EXPECT_EQ, so it has to equal
// the viewer's clamped float exactly, not just closely.
constexpr float kScaleFloor = 0.00321f;
// The highest zoom_scale Home reaches, compared exactly like the floor.
constexpr float kScaleCeiling = 9.99999f;

// Counts the buffer swaps step makes as the difference of swap_count before and after it; for
// example 10 before and 12 after gives 2 frames.
template <class F>
std::uint64_t frames_of(F&& step) {
    std::uint64_t before = swap_count();
    step();
    return swap_count() - before;
}

// The part of Form1 the key and tour commands may change; the defaulted == compares every member
// exactly, floats included, so an unchanged view must keep the very same bits.
struct ViewState {
    std::int32_t view_angle;
    float zoom, rot_x, rot_y, rot_z;
    bool help_visible;
    bool operator==(const ViewState&) const = default;
};
// Help visibility is read from Picture2, the help box, not from any flag of the form.
ViewState state_of(const Form1& f) {
    return {f.view_angle, f.zoom_scale, f.rot_x, f.rot_y, f.rot_z, f.Picture2.Visible()};
}
// Lets gtest print a ViewState in failure messages instead of dumping its bytes.
void PrintTo(const ViewState& s, std::ostream* os) {
    *os << "{angle " << s.view_angle << ", zoom " << s.zoom << ", rot " << s.rot_x << "/" << s.rot_y << "/"
        << s.rot_z << ", help " << s.help_visible << "}";
}

// Reads one of the current context's matrices as 16 doubles, column by column as glGetDoublev
// returns them.
std::array<double, 16> matrix(GLenum which) {
    std::array<double, 16> m{};
    glGetDoublev(which, m.data());
    return m;
}
// The current context's viewport as x, y, width and height.
std::array<int, 4> viewport() {
    std::array<int, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

using Colour = std::array<float, 4>;
// Reads a four-component parameter of light 0, such as its ambient, diffuse or specular colour.
Colour light0(GLenum what) {
    Colour c{};
    glGetLightfv(GL_LIGHT0, what, c.data());
    return c;
}

// The float a turn of the view arrives at after n equal steps, each rounded
// to single precision as the view state holds it.
float after_steps(float start, double step, int n) {
    // Each step is rounded to float before the next is added, so the result matches a float that
    // gains step on every tick, which can differ from float(start + n * step).
    float v = start;
    for (int i = 0; i < n; ++i) v = float(double(v) + step);
    return v;
}

// WM_MOUSEWHEEL keeps the signed delta in the high word of wParam: -120 becomes 0xFF88 as 16 bits
// and 0xFF880000 after the shift. The low word stays zero, so tests can OR key-state flags into
// it.
WPARAM wheel(int distance) { return WPARAM(std::uint32_t(std::int16_t(distance)) << 16); }

}  // namespace

// --- keys ---------------------------------------------------------------------

TEST(ViewerKeys, ViewAngleKeysStepByThreeWithinSixtyAndHundredTwenty) {
    LiveViewer v;
    Form1& f = v.form();
    struct Case {
        const char* what;
        std::int32_t start;
        std::vector<int> keys;
        std::vector<std::int32_t> after_each;
    };
    // Page Up lowers the angle by 3 and stops at 60 (61 - 3 = 58 is clamped to 60); Page Down
    // raises it by 3 and stops at 120 (118 + 3 = 121 gives 120). F2 sets the angle to 120, so the
    // Page Down after it stays there.
    const std::vector<Case> cases = {
        {"Page Up from 100", 100, std::vector<int>(15, kPgUp),
         {97, 94, 91, 88, 85, 82, 79, 76, 73, 70, 67, 64, 61, 60, 60}},
        {"Page Down from 60", 60, std::vector<int>(21, kPgDn),
         {63, 66, 69, 72, 75, 78, 81, 84, 87, 90, 93, 96, 99, 102, 105, 108, 111, 114, 117, 120, 120}},
        {"Page Down from 118", 118, {kPgDn}, {120}},
        {"Page Down from 119", 119, {kPgDn}, {120}},
        {"F2 then Page Down", 80, {kF2, kPgDn}, {120, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start angle is written straight into the form, so each case is independent of the
        // previous one's end.
        f.view_angle = c.start;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            v.press(c.keys[i]);
            EXPECT_EQ(f.view_angle, c.after_each[i]) << "after press " << i + 1;
        }
    }
}

// The test checks only the direction of each step and which press first hits the limit; the size
// of a step shows through those counts alone.
TEST(ViewerKeys, HomeAndEndScaleByATenthAndClampAtTheLimits) {
    LiveViewer v;
    Form1& f = v.form();
    // The press counts below hold only from this start-up scale of 0.6.
    ASSERT_EQ(f.zoom_scale, 0.6f);
    struct Case {
        const char* what;
        int key;
        int clamped_at;  // the press that first reaches the limit
        float limit;
    };
    // From 0.6, End first reaches the floor on press 50 and Home the ceiling on press 30; the
    // three presses after that check the scale stays clamped.
    for (const Case& c : {Case{"End", kEnd, 50, kScaleFloor}, Case{"Home", kHome, 30, kScaleCeiling}}) {
        SCOPED_TRACE(c.what);
        f.zoom_scale = 0.6f;
        float previous = f.zoom_scale;
        for (int press = 1; press <= c.clamped_at + 3; ++press) {
            v.press(c.key);
            // Before the limit the scale must not equal it yet and must fall for End and rise for
            // Home, checked by comparing two bools.
            if (press < c.clamped_at) {
                ASSERT_NE(f.zoom_scale, c.limit) << "press " << press;
                ASSERT_EQ(c.key == kEnd, f.zoom_scale < previous) << "press " << press;
            } else {
                ASSERT_EQ(f.zoom_scale, c.limit) << "press " << press;
            }
            previous = f.zoom_scale;
        }
    }
    // F2 puts the scale at the floor; End cannot go below it.
    f.zoom_scale = 1;
    v.press(kF2);
    EXPECT_EQ(f.zoom_scale, kScaleFloor);
    EXPECT_EQ(f.view_angle, 120);
    v.press(kEnd);
    EXPECT_EQ(f.zoom_scale, kScaleFloor);
}

TEST(ViewerKeys, ArrowsTurnByOneDegreeWithoutWrapping) {
    LiveViewer v;
    Form1& f = v.form();
    // Right adds one degree to rot_y and Left takes one away; 400 presses give 400, so the angle
    // is never wrapped at 360.
    for (int i = 0; i < 4; ++i) v.press(kRight);
    EXPECT_EQ(f.rot_y, 4);
    for (int i = 0; i < 4; ++i) v.press(kLeft);
    EXPECT_EQ(f.rot_y, 0);
    for (int i = 0; i < 400; ++i) v.press(kRight);
    EXPECT_EQ(f.rot_y, 400);
    // Down adds a degree to rot_x and Up takes one away, so two Downs and an Up leave 1; rot_z is
    // never touched by arrows.
    v.press(kDown);
    v.press(kDown);
    v.press(kUp);
    EXPECT_EQ(f.rot_x, 1);
    EXPECT_EQ(f.rot_z, 0);
}

// Any key, command or not, sets tour_tick back to 0. Page keys and F2 draw two frames, Home, End
// and arrows one, and F1, F9, letters and digits none.
TEST(ViewerKeys, EveryKeyRestartsTheTourAndDrawsItsOwnNumberOfFrames) {
    LiveViewer v;
    Form1& f = v.form();
    struct Case {
        int key;
        std::uint64_t frames;
    };
    const Case cases[] = {{kPgUp, 2}, {kPgDn, 2}, {kF2, 2},  {kHome, 1},  {kEnd, 1},     {kUp, 1}, {kDown, 1},
                          {kLeft, 1}, {kRight, 1}, {kF1, 0}, {kF9, 0}, {kLetterA, 0}, {'0', 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A nonzero count, so the reset to 0 is visible.
        f.tour_tick = 1234;
        EXPECT_EQ(frames_of([&] { v.press(c.key); }), c.frames);
        EXPECT_EQ(f.tour_tick, 0);
    }
    // A key that is no command changes nothing else.
    f.view_angle = 90;
    f.rot_x = 3;
    f.rot_y = -7;
    f.zoom_scale = 1.5f;
    ViewState before = state_of(f);
    v.press(kLetterA);
    EXPECT_EQ(state_of(f), before);
}

TEST(ViewerKeys, HelpBoxIsCentredOnF1HiddenOnF9AndShownByEscWhenHidden) {
    LiveViewer v;
    Form1& f = v.form();
    ASSERT_FALSE(f.Picture2.Visible());
    // What the server shows of the box; the viewer's requests travel on a
    // connection of their own, so the test waits for them to arrive.
    auto server_has = [&](int map_state, int x, int y, int width, int height) {
        // The viewer's requests are flushed first; otherwise the poll below could wait on requests
        // still sitting in its buffer.
        drv::flush();
        return testx::wait_until([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(v.dpy(), f.Picture2.hWnd(), &a) && a.map_state == map_state &&
                   a.x == x && a.y == y && a.width == width && a.height == height;
        });
    };
    auto check_shown = [&] {
        EXPECT_TRUE(f.Picture2.Visible());
        // The box is centred on the 1024 x 768 screen: (1024 - 650) / 2 = 187 and (768 - 290) / 2
        // = 239.
        EXPECT_EQ(f.Picture2.Left(), 187);
        EXPECT_EQ(f.Picture2.Top(), 239);
        EXPECT_EQ(f.Picture2.Width(), 650);
        EXPECT_EQ(f.Picture2.Height(), 290);
        EXPECT_TRUE(server_has(IsViewable, 187, 239, 650, 290));
    };
    v.press(kF1);
    check_shown();
    v.press(kF1);  // again: stays where it is
    check_shown();
    // F9 unmaps the box but leaves its geometry, as the check below shows.
    v.press(kF9);
    EXPECT_FALSE(f.Picture2.Visible());
    EXPECT_TRUE(server_has(IsUnmapped, 187, 239, 650, 290));
    v.press(kF9);  // hiding a hidden box is harmless
    EXPECT_FALSE(f.Picture2.Visible());
    v.press(kEsc);  // hidden: Esc shows the help instead of ending
    check_shown();
}

// The ways out by key. Each ends the program through the exit sequence: the
// wheel hook comes off Picture1 and the cursor is shown again.
class ViewerExitKeys : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(ViewerExitKeys, RunTheExitSequence) {
    LiveViewer v;
    Form1& f = v.form();
    // Before exiting, Picture1 runs wheel_window_proc and saved_wheel_proc holds the procedure
    // Picture2 still has, the one to restore; a cursor count of -1 means the cursor is hidden
    // once.
    HWND box = f.Picture1.hWnd();
    const LONG runtime_proc = GetWindowLongA(f.Picture2.hWnd(), GWL_WNDPROC);
    ASSERT_EQ(GetWindowLongA(box, GWL_WNDPROC), wndproc_address(viewer::wheel_window_proc));
    ASSERT_EQ(viewer::saved_wheel_proc, runtime_proc);
    ASSERT_EQ(win::cursor_count(), -1);
    const std::vector<int>& keys = GetParam();
    // Every key but the last is pressed normally; the last must throw Ended, which these tests
    // take as the program ending.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) v.press(keys[i]);
    EXPECT_THROW(v.press(keys.back()), Ended);
    // After the exit sequence the cursor count is back to 0 and Picture1 has its saved procedure
    // again.
    EXPECT_EQ(win::cursor_count(), 0);
    EXPECT_EQ(GetWindowLongA(box, GWL_WNDPROC), runtime_proc);
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerExitKeys,
                         ::testing::Values(std::vector<int>{kF10}, std::vector<int>{kF1, kEsc},
                                           std::vector<int>{kEsc, kEsc}, std::vector<int>{kF1, kF9, kF10}),
                         [](const auto& info) {
                             // Builds names such as F1Esc from the keys; any code not Esc, F1 or
                             // F9 is named F10, which covers the four lists given.
                             std::string name;
                             for (int k : info.param)
                                 name += k == kEsc ? "Esc" : k == kF1 ? "F1" : k == kF9 ? "F9" : "F10";
                             return name;
                         });

TEST(ViewerKeys, KeypadKeysFollowNumLockAndShiftCancelsIt) {
    // Keys from the X server's keyboard through the message loop: each case
    // must leave the view as pressing its command key (or none) does. F9
    // after it hides the help box, so the box going is the sign that the
    // case's keys have all been handled.
    LiveViewer v;
    Form1& f = v.form();
    Display* d = v.dpy();
    // The modifier mask bound to Num Lock; 0 would mean the keyboard map has no such modifier and
    // the cases could not set it.
    const unsigned num_lock = XkbKeysymToModifiers(d, XK_Num_Lock);
    ASSERT_NE(num_lock, 0u) << "the server's keyboard has no Num Lock";
    // With both timers off, no tour tick can change the view while the message loop runs.
    f.Timer1.set_Enabled(false);  // only the keys move the view
    f.Timer2.set_Enabled(false);
    // The X focus goes to the form so the fake key events reach the viewer's message loop.
    f.Picture1.SetFocus();
    XSetInputFocus(d, f.hWnd(), RevertToParent, CurrentTime);
    const UINT wake = win_set_timer(20, [] {});  // the loop looks at its deadline

    // With Num Lock on, keypad 9 alone is a digit and no command, while Shift cancels Num Lock and
    // makes it Page Up; with Num Lock off it is Page Up with or without Shift. Keypad 3, 7 and 4
    // act as Page Down, Home and Left.
    const struct {
        const char* what;
        bool num_lock, shift;
        KeySym key;
        int command;  // 0: none
    } cases[] = {
        {"Shift + keypad 9, Num Lock on", true, true, XK_KP_9, kPgUp},
        {"keypad 9, Num Lock on", true, false, XK_KP_9, 0},
        {"keypad 9, Num Lock off", false, false, XK_KP_9, kPgUp},
        {"Shift + keypad 9, Num Lock off", false, true, XK_KP_9, kPgUp},
        {"Shift + keypad 3, Num Lock on", true, true, XK_KP_3, kPgDn},
        {"Shift + keypad 7, Num Lock on", true, true, XK_KP_7, kHome},
        {"Shift + keypad 4, Num Lock on", true, true, XK_KP_4, kLeft},
        {"keypad 4, Num Lock on", true, false, XK_KP_4, 0},
    };
    // Resets the view to fixed values and shows the help box with F1, so the later F9 can mark
    // that the case's keys were handled.
    auto start = [&] {
        f.view_angle = 90;
        f.zoom_scale = 1.5f;
        f.rot_x = f.rot_y = f.rot_z = 0;
        v.press(kF1);
    };
    auto tap = [&](KeySym sym) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), False, CurrentTime);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        // The expected state comes from pressing the command key directly, then F9, on the same
        // start.
        if (c.command) v.press(c.command);
        v.press(kF9);
        const ViewState expected = state_of(f);

        start();
        // Locks or unlocks Num Lock on the core keyboard: the mask says which modifier to change,
        // the second value whether it is set.
        XkbLockModifiers(d, XkbUseCoreKbd, num_lock, c.num_lock ? num_lock : 0);
        // Shift is held down around the tap and released after it, as a user would press it.
        if (c.shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
        tap(c.key);
        if (c.shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
        tap(XK_F9);
        XSync(d, False);
        // The loop runs while the box is shown, for at most ten seconds; a box still shown after
        // it means F9 never arrived.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        win::run_message_loop(
            [&] { return f.Picture2.Visible() && std::chrono::steady_clock::now() < deadline; });
        ASSERT_FALSE(f.Picture2.Visible()) << "the keys did not arrive";
        EXPECT_EQ(state_of(f), expected);
    }
    // Num Lock is left unlocked so later tests on the same server start without it.
    XkbLockModifiers(d, XkbUseCoreKbd, num_lock, 0);
    XSync(d, False);
    win_kill_timer(wake);
}

// --- tour -----------------------------------------------------------------------

TEST(ViewerTour, WidensToHundredTwentyThenNarrowsAndStartsTurningAtThreeHundred) {
    LiveViewer v;
    Form1& f = v.form();
    ASSERT_EQ(f.view_angle, 100);
    ASSERT_EQ(f.tour_tick, 0);
    // From tick 250 the angle widens by 1 per tick up to 120, at two frames a step; at 275 it
    // widens (capped at 120) and narrows to 119, four frames; it narrows to 95 by tick 299; at 300
    // it narrows to 94 and first turns, three frames; from 301 only the turn draws.
    for (int tick = 1; tick <= 301; ++tick) {
        SCOPED_TRACE(tick);
        std::uint64_t frames = frames_of([&] { f.Timer1_Timer(); });
        ASSERT_EQ(f.tour_tick, tick);
        std::int32_t angle;
        std::uint64_t expected_frames;
        if (tick < 250) {
            angle = 100;
            expected_frames = 0;
        } else if (tick < 275) {
            angle = std::min(100 + (tick - 249), 120);
            expected_frames = 2;
        } else if (tick == 275) {  // widening and narrowing both
            angle = 119;
            expected_frames = 4;
        } else if (tick < 300) {
            angle = 119 - (tick - 275);
            expected_frames = 2;
        } else if (tick == 300) {  // the last narrowing and the first turn
            angle = 94;
            expected_frames = 3;
        } else {
            angle = 94;
            expected_frames = 1;
        }
        ASSERT_EQ(f.view_angle, angle);
        ASSERT_EQ(frames, expected_frames);
        // The turn starts at tick 300 with one step of -0.2, so tick t has t - 299 steps.
        ASSERT_EQ(f.rot_y, tick < 300 ? 0.0f : after_steps(0, -0.2, tick - 299));
        ASSERT_EQ(f.rot_x, 0);
    }
}

TEST(ViewerTour, FirstTickArmsTheWatchWithTheActiveWindow) {
    LiveViewer v;
    Form1& f = v.form();
    // start_window is 0 until the tour's first tick stores the active window; later ticks keep the
    // same value.
    ASSERT_EQ(viewer::start_window, 0u);
    ASSERT_EQ(GetActiveWindow(), f.hWnd());
    f.Timer1_Timer();
    EXPECT_EQ(f.tour_tick, 1);
    EXPECT_EQ(viewer::start_window, f.hWnd());
    f.Timer1_Timer();
    EXPECT_EQ(viewer::start_window, f.hWnd());
}

TEST(ViewerTour, TurnsInSinglePrecisionAndLoopsBackToThreeHundred) {
    LiveViewer v;
    Form1& f = v.form();
    // The 300-600 row alone from 301 on; at 600 the 600-900 row starts too.
    f.tour_tick = 300;
    // Starting at 300 skips the narrowing, so the angle stays at its start-up 100, and tick 600
    // adds one -0.2 step to rot_x.
    for (int i = 0; i < 300; ++i) f.Timer1_Timer();
    EXPECT_EQ(f.tour_tick, 600);
    EXPECT_EQ(f.rot_y, after_steps(0, -0.2, 300));
    EXPECT_EQ(f.rot_x, after_steps(0, -0.2, 1));
    EXPECT_EQ(f.view_angle, 100);

    // 1200 belongs to two rows that both turn rot_y by +0.1.
    f.tour_tick = 1199;
    f.rot_x = 0;
    f.rot_y = 5;
    f.Timer1_Timer();
    EXPECT_EQ(f.rot_y, after_steps(5, 0.1, 2));
    EXPECT_EQ(f.rot_x, 0);

    // 3500 turns once more, then the count goes back to 300 and the next
    // tick runs only the 300-600 row: no change of the view angle.
    f.tour_tick = 3499;
    f.rot_y = 1;
    // Tick 3500 turns rot_y by +0.4 with one frame, then the count wraps to 300.
    std::uint64_t frames = frames_of([&] { f.Timer1_Timer(); });
    EXPECT_EQ(f.rot_y, after_steps(1, 0.4, 1));
    EXPECT_EQ(f.tour_tick, 300);
    EXPECT_EQ(frames, 1u);
    f.rot_y = 1;
    f.view_angle = 70;
    // Tick 301 runs only the -0.2 turn; the angle set to 70 stays, showing no narrowing row ran.
    frames = frames_of([&] { f.Timer1_Timer(); });
    EXPECT_EQ(f.tour_tick, 301);
    EXPECT_EQ(f.rot_y, after_steps(1, -0.2, 1));
    EXPECT_EQ(f.rot_x, 0);
    EXPECT_EQ(f.view_angle, 70);
    EXPECT_EQ(frames, 1u);
}

TEST(ViewerTour, KeysAndMouseMovesRestartTheCountButTheWheelDoesNot) {
    LiveViewer v;
    Form1& f = v.form();
    f.tour_tick = 500;
    v.press(kLetterA);
    EXPECT_EQ(f.tour_tick, 0);
    f.tour_tick = 500;
    f.mouse_move_handler();
    EXPECT_EQ(f.tour_tick, 0);
    f.tour_tick = 500;
    // The wheel leaves tour_tick alone whether scroll_move is called directly or the message goes
    // through Picture1.
    f.scroll_move(wheel(-120));
    EXPECT_EQ(f.tour_tick, 500);
    SendMessageA(f.Picture1.hWnd(), WM_MOUSEWHEEL, wheel(120), 0);
    EXPECT_EQ(f.tour_tick, 500);
}

// --- the watch over the active window ----------------------------------------

TEST(ViewerWatch, AnotherWindowTakingTheFocusEndsTheNextTickBeforeAnyStep) {
    LiveViewer v;
    Form1& f = v.form();
    f.Timer1_Timer();
    ASSERT_EQ(viewer::start_window, f.hWnd());
    // Another client takes the focus, so the viewer has no active window any more.
    v.focus_foreign_window();
    ASSERT_EQ(GetActiveWindow(), 0u);
    f.tour_tick = 299;  // the next tick would narrow and turn
    ViewState before = state_of(f);
    std::uint64_t frames = swap_count();
    // The ending tick throws before any step: the view and the swap count stay as they were.
    EXPECT_THROW(f.Timer1_Timer(), Ended);
    EXPECT_EQ(state_of(f), before);
    EXPECT_EQ(swap_count(), frames);
}

TEST(ViewerWatch, StaysUnarmedWhileNoWindowIsActive) {
    LiveViewer v;
    Form1& f = v.form();
    v.focus_foreign_window();
    ASSERT_EQ(GetActiveWindow(), 0u);
    // Without an active window nothing is armed, yet the ticks still count up to 3.
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(f.Timer1_Timer());
    EXPECT_EQ(viewer::start_window, 0u);
    EXPECT_EQ(f.tour_tick, 3);
    // Once the viewer is active again the next tick arms it, and losing the
    // focus after that ends the program.
    XSetInputFocus(v.dpy(), f.hWnd(), RevertToParent, CurrentTime);
    XSync(v.dpy(), False);
    f.Timer1_Timer();
    EXPECT_EQ(viewer::start_window, f.hWnd());
    v.focus_foreign_window();
    EXPECT_THROW(f.Timer1_Timer(), Ended);
}

// --- the wheel -------------------------------------------------------------------

namespace {
// One call of the previous window procedure as recording_proc received it.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Seen&) const = default;
};
// Global because recording_proc is a plain function pointer with no context of its own to write
// to.
std::vector<Seen> g_seen;
LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    g_seen.push_back({hwnd, msg, wp, lp});
    // Returns 0x5000 plus the message, so the test can tell the result came from this procedure
    // and for which message.
    return LRESULT(0x5000 + msg);
}
}  // namespace

TEST(ViewerWheel, EveryMessageGoesOnToThePreviousProcedureUnchanged) {
    LiveViewer v;
    Form1& f = v.form();
    HWND box = f.Picture1.hWnd();
    // Installs recording_proc as the procedure wheel_window_proc passes messages on to.
    viewer::saved_wheel_proc = wndproc_address(recording_proc);
    // The first message carries key-state flags in its low word; the last one goes to a window
    // other than Picture1, and must still be passed on as it came.
    const Seen messages[] = {
        {box, WM_MOUSEWHEEL, wheel(-120) | 0x0008, LPARAM(0x01000200)},
        {box, WM_KEYDOWN, kF10, 1},
        {box, WM_MOUSEMOVE, 0, LPARAM(0x00100010)},
        {box, WM_PAINT, 0, 0},
        {box, WM_CLOSE, 0, 0},
        {box, 0x7FFF, -1, -2},
        {box + 1, 0x0401, 0x12345678, 0x7654321},  // whatever the window, as it came
    };
    for (const Seen& m : messages) {
        SCOPED_TRACE(m.msg);
        g_seen.clear();
        ViewState before = state_of(f);
        std::uint64_t frames = swap_count();
        // wheel_window_proc hands back the previous procedure's result and passes all four
        // arguments unchanged.
        EXPECT_EQ(viewer::wheel_window_proc(m.hwnd, m.msg, m.wp, m.lp), LRESULT(0x5000 + m.msg));
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0], m);
        // Only the wheel message may move the view and draw, so the rest must change neither.
        if (m.msg != WM_MOUSEWHEEL) {
            EXPECT_EQ(state_of(f), before);
            EXPECT_EQ(swap_count(), frames);
        }
    }
    // Through the window itself, as the message loop delivers them.
    g_seen.clear();
    // Sent through the window, the message reaches the installed hook and then recording_proc
    // once.
    EXPECT_EQ(SendMessageA(box, WM_KEYDOWN, kF10, 1), LRESULT(0x5000 + WM_KEYDOWN));
    EXPECT_EQ(g_seen, (std::vector<Seen>{{box, WM_KEYDOWN, kF10, 1}}));
}

TEST(ViewerWheel, TurnsWidenOrNarrowByFourWithinSixtyAndHundredTwenty) {
    LiveViewer v;
    Form1& f = v.form();
    struct Case {
        std::int32_t start;
        WPARAM wp;
        std::int32_t after;
    };
    // A negative delta widens by 4 and a positive one narrows by 4 within 60 and 120. A delta of 0
    // narrows like a positive one, -240 still moves only 4, and the flags in the low word change
    // nothing.
    const Case cases[] = {
        {100, wheel(-120), 104}, {118, wheel(-120), 120}, {120, wheel(-120), 120}, {100, wheel(-240), 104},
        {100, wheel(120), 96},   {62, wheel(120), 60},    {60, wheel(120), 60},    {100, wheel(0), 96},
        {100, wheel(1), 96},     {100, wheel(-1), 104},   {100, wheel(-120) | 0x0004, 104},
        {100, wheel(0) | 0x0004, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.start << " wParam 0x" << std::hex << c.wp);
        f.view_angle = c.start;
        f.tour_tick = 7;
        std::uint64_t frames = frames_of([&] { SendMessageA(f.Picture1.hWnd(), WM_MOUSEWHEEL, c.wp, 0); });
        EXPECT_EQ(f.view_angle, c.after);
        // Every wheel message draws two frames and leaves tour_tick as it was.
        EXPECT_EQ(frames, 2u);
        EXPECT_EQ(f.tour_tick, 7);
    }
}

TEST(ViewerWheel, UnhookPutsBackTheSavedProcedureAndNothingWhenThereIsNone) {
    LiveViewer v;
    Form1& f = v.form();
    HWND box = f.Picture1.hWnd();
    const LONG hooked = wndproc_address(viewer::wheel_window_proc);
    const LONG runtime_proc = viewer::saved_wheel_proc;
    ASSERT_EQ(GetWindowLongA(box, GWL_WNDPROC), hooked);
    // With no saved procedure, unhook_wheel leaves the hook in place; with one saved, it puts that
    // back.
    viewer::saved_wheel_proc = 0;
    viewer::unhook_wheel(box);
    EXPECT_EQ(GetWindowLongA(box, GWL_WNDPROC), hooked);
    viewer::saved_wheel_proc = runtime_proc;
    viewer::unhook_wheel(box);
    EXPECT_EQ(GetWindowLongA(box, GWL_WNDPROC), runtime_proc);
}

// --- mouse-look --------------------------------------------------------------------

TEST(ViewerMouseLook, RecentresOnlyWithinFivePixelsOfAnEdge) {
    LiveViewer v;
    Form1& f = v.form();
    struct Case {
        std::int32_t x, y;
        bool recentres;
    };
    // On the 1024 x 768 screen the edge bands are x at most 4 or at least 1020 and y at most 4 or
    // at least 764; points off the screen recentre too.
    const Case cases[] = {
        {5, 384, false},   {1019, 384, false}, {512, 5, false},   {512, 763, false},  {5, 763, false},
        {4, 384, true},    {0, 384, true},     {1020, 384, true}, {1023, 384, true},  {512, 4, true},
        {512, 0, true},    {512, 764, true},   {512, 767, true},  {0, 0, true},       {1023, 767, true},
        {-3, 384, true},   {1030, 384, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // The pointer starts at 300,200, so a recentre shows as a jump to 512,384 and no recentre
        // leaves it there.
        v.warp(300, 200);
        std::int32_t x = c.x, y = c.y;
        // opengl_hareket takes x and y by reference and, on a recentre, rewrites them to the
        // centre; each call draws one frame.
        EXPECT_EQ(frames_of([&] { f.opengl_hareket(x, y); }), 1u);
        POINT p = v.pointer();
        POINT read;
        ASSERT_TRUE(GetCursorPos(&read));
        EXPECT_EQ(read.x, p.x);
        EXPECT_EQ(read.y, p.y);
        if (c.recentres) {
            EXPECT_EQ(x, 512);
            EXPECT_EQ(y, 384);
            EXPECT_EQ(p.x, 512);
            EXPECT_EQ(p.y, 384);
        } else {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            EXPECT_EQ(p.x, 300);
            EXPECT_EQ(p.y, 200);
        }
        // The last mouse position kept is the final x and y, centred or not.
        EXPECT_EQ(f.last_mouse_x, float(x));
        EXPECT_EQ(f.last_mouse_y, float(y));
        // The position read at the end is the pointer's.
        EXPECT_EQ(Fare::cursor_pos.x, p.x);
        EXPECT_EQ(Fare::cursor_pos.y, p.y);
    }
}

TEST(ViewerMouseLook, TurnsAnEighthOfADegreePerPixel) {
    LiveViewer v;
    Form1& f = v.form();
    f.last_mouse_x = 500;
    f.last_mouse_y = 400;
    // 8 px right turns rot_y by 8 / 8 = 1 degree, and 4 px up then turns rot_x by -4 / 8 = -0.5.
    std::int32_t x = 508, y = 400;
    f.opengl_hareket(x, y);
    EXPECT_EQ(f.rot_y, 1);
    EXPECT_EQ(f.rot_x, 0);
    y = 396;
    f.opengl_hareket(x, y);
    EXPECT_EQ(f.rot_y, 1);
    EXPECT_EQ(f.rot_x, -0.5f);
    x = 505;  // 3 px left: a fraction of a degree, kept in single precision
    f.opengl_hareket(x, y);
    EXPECT_EQ(f.rot_y, float(1.0 - 3.0 / 8));
    // A recentring move turns by the way to the edge, then starts from the centre.
    x = 1022;
    f.opengl_hareket(x, y);
    EXPECT_EQ(f.rot_y, float(double(float(1.0 - 3.0 / 8)) + (1022.0 - 505) / 8));
    EXPECT_EQ(f.last_mouse_x, 512);
    EXPECT_EQ(f.last_mouse_y, 384);
}

TEST(ViewerMouseLook, FirstMoveTurnsNothingAndRecentres) {
    LiveViewer v;
    Form1& f = v.form();
    v.warp(700, 500);
    f.tour_tick = 40;
    // The first move only recentres: no turn, one frame, and the tour count is reset.
    EXPECT_EQ(frames_of([&] { f.mouse_move_handler(); }), 1u);
    EXPECT_EQ(f.rot_x, 0);
    EXPECT_EQ(f.rot_y, 0);
    EXPECT_EQ(f.tour_tick, 0);
    POINT p = v.pointer();
    EXPECT_EQ(p.x, 512);
    EXPECT_EQ(p.y, 384);
    // The user moves 8 px right and 4 px up: once the moves have been
    // handled, the view has turned by exactly that much.
    v.warp(520, 380);
    // After both calls the turn is exactly the 8 px right and 4 px up; the pointer is not
    // recentred, since 520,380 is far from every edge.
    f.mouse_move_handler();
    f.mouse_move_handler();
    EXPECT_EQ(f.rot_y, 1);
    EXPECT_EQ(f.rot_x, -0.5f);
    EXPECT_EQ(v.pointer().x, 520);
    EXPECT_EQ(v.pointer().y, 380);
}

// The centre is half the width rounded half to even.
class ViewerCentre : public ::testing::TestWithParam<std::array<int, 2>> {};

TEST_P(ViewerCentre, RoundsHalfToEven) {
    const int width = GetParam()[0], centre_x = GetParam()[1];
    LiveViewer v(width, 768);
    Form1& f = v.form();
    // The form's scale width must equal the screen width for the centre to come from it.
    ASSERT_EQ(f.ScaleWidth(), float(width));
    v.warp(100, 100);
    std::int32_t x = 0, y = 0;
    // Width 1365 gives half 682.5, rounded to the even 682; width 1367 gives 683.5, rounded to
    // 684.
    f.opengl_hareket(x, y);
    EXPECT_EQ(x, centre_x);
    EXPECT_EQ(y, 384);
    EXPECT_EQ(v.pointer().x, centre_x);
    EXPECT_EQ(v.pointer().y, 384);
    // The right-hand band is five pixels wide whatever the width.
    v.warp(100, 100);
    // With width 1365, x = 1360 stays put and x = 1361 recentres.
    x = width - 5;
    y = 300;
    f.opengl_hareket(x, y);
    EXPECT_EQ(v.pointer().x, 100);
    x = width - 4;
    f.opengl_hareket(x, y);
    EXPECT_EQ(v.pointer().x, centre_x);
}

INSTANTIATE_TEST_SUITE_P(Widths, ViewerCentre,
                         ::testing::Values(std::array<int, 2>{1365, 682}, std::array<int, 2>{1367, 684}),
                         [](const auto& info) { return "Width" + std::to_string(info.param[0]); });

// --- lighting ---------------------------------------------------------------------

namespace {
struct LightCase {
    const char* name;
    std::vector<int> keys;
    Colour ambient, diffuse, specular;
    // Whether lighting and lights 0 and 1 are all enabled after the keys.
    bool lit;               // lighting, light 0 and light 1 on
    // The render state F8 turns on stays on after later lighting keys, as the F8ThenF3 and
    // F8ThenF4 cases expect.
    bool f8_render_state;   // colour material, normalize, line smoothing, blending on
};
void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }
const Colour kZero{0, 0, 0, 0};
}  // namespace

class ViewerLighting : public ::testing::TestWithParam<LightCase> {};

TEST_P(ViewerLighting, KeysSetLightZeroAndRedrawOnceKeepingTheView) {
    const LightCase& c = GetParam();
    LiveViewer v;
    Form1& f = v.form();
    f.rot_x = 12;
    f.rot_y = -30;
    f.view_angle = 75;
    // Page Up draws the view: 75 - 3 gives the 72 checked at the end.
    v.press(kPgUp);  // a view of its own, not the start-up one
    const auto modelview = matrix(GL_MODELVIEW_MATRIX);
    const auto projection = matrix(GL_PROJECTION_MATRIX);
    const auto port = viewport();
    for (int key : c.keys) {
        SCOPED_TRACE(key);
        // Each lighting key draws exactly one frame and leaves both matrices and the viewport as
        // the earlier draw set them.
        EXPECT_EQ(frames_of([&] { v.press(key); }), 1u);
        EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelview);
        EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
        EXPECT_EQ(viewport(), port);
        // F3 turns light 1 off; every other key here leaves it on.
        EXPECT_EQ(bool(glIsEnabled(GL_LIGHT1)), key != kF3);
        // glGetError also clears the error flag, so each key's check starts afresh.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(light0(GL_AMBIENT), c.ambient);
    EXPECT_EQ(light0(GL_DIFFUSE), c.diffuse);
    EXPECT_EQ(light0(GL_SPECULAR), c.specular);
    EXPECT_EQ(bool(glIsEnabled(GL_LIGHTING)), c.lit);
    EXPECT_EQ(bool(glIsEnabled(GL_LIGHT0)), c.lit);
    EXPECT_EQ(bool(glIsEnabled(GL_LIGHT1)), c.lit);
    for (GLenum cap : {GL_COLOR_MATERIAL, GL_NORMALIZE, GL_LINE_SMOOTH, GL_BLEND}) {
        SCOPED_TRACE(cap);
        EXPECT_EQ(bool(glIsEnabled(cap)), c.f8_render_state);
    }
    EXPECT_EQ(f.view_angle, 72);
    EXPECT_EQ(f.rot_x, 12);
    EXPECT_EQ(f.rot_y, -30);
}

// Light 0's colours come from the last key pressed: F6 then F4 ends like F4 alone, and F7, F3 then
// F5 like F5 alone. F3 first leaves all colours at zero and lighting off.
INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerLighting,
    ::testing::Values(
        LightCase{"F3First", {kF3}, kZero, kZero, kZero, false, false},
        LightCase{"F4", {kF4}, {0, 11, 0, 0}, {0, 100, 0, 0}, kZero, true, false},
        LightCase{"F6ThenF4", {kF6, kF4}, {0, 11, 0, 0}, {0, 100, 0, 0}, kZero, true, false},
        LightCase{"F5Twice", {kF5, kF5}, {11, 0, 0, 0}, {100, 0, 0, 0}, kZero, true, false},
        LightCase{"F6", {kF6}, {0, 0, 25, 5}, {0, 0, 100, 5}, {0, 0, 0, 5}, true, false},
        LightCase{"F7", {kF7}, {25, 52, 55, 255}, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, true, false},
        LightCase{"F8", {kF8}, {0, 0, 0.8f, 0}, {0, 0, 0.8f, 0}, {0, 0, 0.8f, 0}, true, true},
        LightCase{"F8ThenF3", {kF8, kF3}, kZero, kZero, kZero, false, true},
        LightCase{"F8ThenF4", {kF8, kF4}, {0, 11, 0, 0}, {0, 100, 0, 0}, kZero, true, true},
        LightCase{"F7ThenF3ThenF5", {kF7, kF3, kF5}, {11, 0, 0, 0}, {100, 0, 0, 0}, kZero, true, false}),
    [](const auto& info) { return std::string(info.param.name); });
