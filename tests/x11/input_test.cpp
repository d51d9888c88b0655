// The viewer as a user meets it: the real program on a private Xvfb, driven
// with synthetic keys, wheel turns and pointer moves through XTest.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// Xlib after gtest: its macros (None, Bool) clash with gtest's names.
#include "xvfb.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using testx::Program;
using testx::Xvfb;

namespace {

// The viewer started with /S, full screen with its drawing surface over
// the whole window, and holding the input focus.
struct RunningViewer {
    Xvfb x;
    Program p{x, {"/S"}};
    Display* d = x.dpy();
    Window form = 0;

    RunningViewer() {
        form = testx::wait_for_viewer(d, p);
        bool up = form && testx::wait_until([&] {
            Window focus;
            int revert;
            XGetInputFocus(d, &focus, &revert);
            // The size changes of the start-up may still be on their way
            // to the drawing surface: wait for it to cover the window.
            return focus == form && surface() != 0;
        });
        if (!up) ADD_FAILURE() << "the viewer did not come up: " << p.stderr_text();
    }

    void key(KeySym sym) {
        KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
    }
    void button(unsigned b) {
        XTestFakeButtonEvent(d, b, True, CurrentTime);
        XTestFakeButtonEvent(d, b, False, CurrentTime);
        XSync(d, False);
    }
    void move_to(int x_px, int y_px) {
        XTestFakeMotionEvent(d, -1, x_px, y_px, CurrentTime);
        XSync(d, False);
    }
    bool pointer_at(int x_px, int y_px) {
        testx::Point at = testx::pointer_position(d);
        return at.x == x_px && at.y == y_px;
    }
    // The drawing surface: the child that covers the whole window.
    Window surface() { return testx::drawing_surface(d, form, 1024, 768); }
    bool help_shown() {
        for (const testx::Child& c : testx::mapped_children(d, form))
            if (c.x == 187 && c.y == 239 && c.width == 650 && c.height == 290) return true;
        return false;
    }
    // The top band of the screen, where only the panorama is drawn (the
    // start-up notice sits in the middle).
    std::vector<std::uint8_t> top_band() {
        testx::Grab g = testx::grab_screen(d);
        return {g.rgb.begin(), g.rgb.begin() + std::ptrdiff_t(g.width) * 250 * 3};
    }
    // Stays running for a while (a failure to end is what is checked).
    bool still_running_after(std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
        return p.running();
    }
};

}  // namespace

TEST(ViewerInput, F1ShowsTheHelpBoxAndF9HidesIt) {
    RunningViewer v;
    ASSERT_NE(v.form, 0u);
    EXPECT_FALSE(v.help_shown());
    v.key(XK_F1);
    EXPECT_TRUE(testx::wait_until([&] { return v.help_shown(); }, 5s));
    v.key(XK_F9);
    EXPECT_TRUE(testx::wait_until([&] { return !v.help_shown(); }, 5s));
    EXPECT_TRUE(v.p.running()) << v.p.stderr_text();
}

TEST(ViewerInput, CursorIsHiddenWhileRunningAndF10EndsWithStatusZero) {
    RunningViewer v;
    ASSERT_NE(v.form, 0u);
    EXPECT_TRUE(testx::wait_until([&] { return !testx::cursor_visible(v.d); }, 5s));
    v.key(XK_F10);
    ASSERT_TRUE(v.p.wait_exit(10s));
    EXPECT_EQ(v.p.exit_status(), 0) << v.p.stderr_text();
    // With the window gone the server's own cursor shows again.
    EXPECT_TRUE(testx::wait_until([&] { return testx::cursor_visible(v.d); }, 5s));
}

TEST(ViewerInput, WheelRedrawsTheViewWithoutEnding) {
    RunningViewer v;
    ASSERT_NE(v.form, 0u);
    // A key restarts the tour, so that only the wheel changes the view for
    // the next two seconds; wait for a settled picture first.
    v.key(XK_a);
    std::vector<std::uint8_t> before;
    ASSERT_TRUE(testx::wait_until([&] {
        std::vector<std::uint8_t> a = v.top_band();
        std::this_thread::sleep_for(100ms);
        before = v.top_band();
        return a == before;
    }, 5s));
    // Narrower first: the view angle is never near the narrow limit while
    // the tour has not run, so both turns change the view.
    v.button(4);
    EXPECT_TRUE(testx::wait_until([&] { return v.top_band() != before; }, 2s));
    v.key(XK_a);
    v.button(5);  // back to the view of before
    EXPECT_TRUE(testx::wait_until([&] { return v.top_band() == before; }, 2s));
    EXPECT_TRUE(v.still_running_after(300ms)) << v.p.stderr_text();
}

TEST(ViewerInput, MouseMovesAreHandledWithoutEnding) {
    RunningViewer v;
    ASSERT_NE(v.form, 0u);
    // The first move is not turned; the pointer goes back to the centre.
    v.move_to(700, 500);
    EXPECT_TRUE(testx::wait_until([&] { return v.pointer_at(512, 384); }, 5s));
    v.move_to(600, 450);
    v.move_to(610, 440);
    EXPECT_TRUE(v.still_running_after(300ms)) << v.p.stderr_text();
}

TEST(ViewerInput, AnotherWindowTakingTheFocusEndsTheViewer) {
    RunningViewer v;
    ASSERT_NE(v.form, 0u);
    Window surface = v.surface();
    ASSERT_NE(surface, 0u);
    // The start-up notice goes with Timer2's tick, long after the tour's
    // first tick has noted the active window.
    ASSERT_TRUE(testx::wait_until([&] { return testx::mapped_children(v.d, surface).empty(); }, 20s));
    ASSERT_TRUE(v.p.running());
    testx::focus_foreign_window(v.d);
    ASSERT_TRUE(v.p.wait_exit(10s));
    EXPECT_EQ(v.p.exit_status(), 0) << v.p.stderr_text();
}
