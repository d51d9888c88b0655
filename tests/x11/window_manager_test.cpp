// The viewer and the help dialog under real window managers (openbox, and
// IceWM with its taskbar) and under none, on one monitor and on two side by
// side, with a desktop panel along the bottom edge. Managers reparent the
// windows they manage into frames, decide their final place and stack their
// own panels; the viewer has to cover every monitor and lie on top whatever
// they do, in every start.
#include <gtest/gtest.h>

#include "common/caption.h"
// Xlib's macros last: they clash with other headers' names.
#include "desktop.h"
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace testx;

namespace {

// Whether the cursor is hidden with the pointer moved to (x, y). The server
// is held meanwhile, so that the viewer, which puts the pointer back in the
// middle after its first move, cannot move it before the cursor is read.
bool cursor_hidden_at(Display* d, int x, int y) {
    XGrabServer(d);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    testx::Point at = testx::pointer_position(d);
    bool hidden = at.x == x && at.y == y && !testx::cursor_visible(d);
    XUngrabServer(d);
    XSync(d, False);
    return hidden;
}

struct Setting {
    const char* manager;
    int monitors;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.manager << " on " << s.monitors << " monitor(s)"; }

std::string setting_name(const ::testing::TestParamInfo<Setting>& info) {
    return std::string(info.param.manager == std::string("none") ? "NoManager" : info.param.manager) +
           (info.param.monitors == 1 ? "OneMonitor" : "TwoMonitors");
}

class UnderManager : public ::testing::TestWithParam<Setting> {};

// Starts per setting: where a manager stacks a window can hang on the order
// in which its requests and the focus reach the manager, which varies from
// start to start (IceWM kept its taskbar above a managed full-screen window
// in most starts, not all).
constexpr int kStarts = 4;

}  // namespace

TEST_P(UnderManager, EveryStartCoversEveryMonitorOnTopWithKeysCursorAndFocusAsEver) {
    const Setting& s = GetParam();
    if (s.manager != std::string("none") && !installed(s.manager)) GTEST_SKIP() << s.manager << " is not installed";
    if (s.monitors > 1 && !installed("xrandr")) GTEST_SKIP() << "xrandr is not installed";
    std::vector<Rect> monitors;
    for (int i = 0; i < s.monitors; ++i) monitors.push_back({1024 * i, 0, 1024, 768});
    const int width = 1024 * s.monitors, height = 768;
    testx::Xvfb x(width, height);
    Display* d = x.dpy();
    const Window root = DefaultRootWindow(d);
    ASSERT_TRUE(set_monitors(x, monitors));
    Manager wm(x, s.manager);
    ASSERT_TRUE(wm.ready());
    Window panel = map_panel(d, width, height);
    ASSERT_TRUE(testx::wait_until([&] { return testx::viewable(d, panel); }) && wm.sync());

    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        testx::Program viewer(x, {"/S"});
        const Window v = wait_for_own_window_with_focus(d);
        ASSERT_NE(v, Window(0)) << "the viewer did not come up with the focus: " << viewer.stderr_text();
        // Whatever the manager does about the new window is done by now.
        ASSERT_TRUE(wm.sync());

        const Window top = root_child_of(d, v);
        auto mapped = testx::mapped_children(d, root);
        ASSERT_FALSE(mapped.empty());
        EXPECT_EQ(mapped.back().id, top) << "above the viewer: " << windows_above(d, top);
        const Rect area = screen_rect(d, v);
        for (const Rect& m : monitors)
            EXPECT_TRUE(covers(area, m)) << "the viewer at " << area << ", a monitor at " << m;
        // No task-bar button: the manager lists no window of it, or only one
        // it is asked to leave out of the task bar.
        if (has_item(d, root, "_NET_CLIENT_LIST", v)) {
            EXPECT_TRUE(has_item(d, v, "_NET_WM_STATE", XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False)));
        }
        for (const Rect& m : monitors) {
            const int cx = m.x + m.width / 2, cy = m.y + m.height / 2;
            EXPECT_TRUE(testx::wait_until([&] { return cursor_hidden_at(d, cx, cy); }, 5s))
                << "the cursor shows over the monitor at " << m;
        }

        if (start == 1) {
            // A second start finds the running viewer and ends at once.
            testx::Program second(x, {"/S"});
            ASSERT_TRUE(second.wait_exit(10s));
            EXPECT_EQ(second.exit_status(), 0);
        }
        if (start < kStarts) {
            press(d, XK_F10);
            ASSERT_TRUE(viewer.wait_exit(10s)) << "F10 did not end the viewer";
        } else {
            // The tour's watch has noted the active window long before the
            // start-up notice goes; then another window takes the focus.
            ASSERT_TRUE(testx::wait_until([&] {
                Window surface = testx::drawing_surface(d, v, width, height);
                return surface && testx::mapped_children(d, surface).empty();
            }, 20s));
            Window other = testx::focus_foreign_window(d);
            ASSERT_TRUE(viewer.wait_exit(10s)) << "the viewer did not end when another window took the focus";
            XDestroyWindow(d, other);
        }
        EXPECT_EQ(viewer.exit_status(), 0) << viewer.stderr_text();
        // The next start must not find this one's window.
        ASSERT_TRUE(testx::wait_until([&] { return viewer_window(d) == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, UnderManager,
                         ::testing::Values(Setting{"none", 1}, Setting{"none", 2}, Setting{"openbox", 1},
                                           Setting{"openbox", 2}, Setting{"icewm", 1}, Setting{"icewm", 2}),
                         setting_name);

class HelpDialogUnder : public ::testing::TestWithParam<const char*> {};

TEST_P(HelpDialogUnder, IsFramedCentredAndEndsWhenTheManagerClosesIt) {
    const std::string manager = GetParam();
    if (!installed(manager)) GTEST_SKIP() << manager << " is not installed";
    testx::Xvfb x;
    Display* d = x.dpy();
    Manager wm(x, manager);
    ASSERT_TRUE(wm.ready());

    testx::Program help(x, {"/c"});
    Window h = 0;
    Rect r;
    ASSERT_TRUE(testx::wait_until([&] {
        h = 0;
        for (unsigned long w : items_of(d, DefaultRootWindow(d), "_NET_CLIENT_LIST"))
            if (name_of(d, Window(w)) == kMainCaption) h = Window(w);
        r = h ? screen_rect(d, h) : Rect{};
        return h && r.width == 650 && r.height == 241;
    })) << help.stderr_text();
    // Centred: the client area lies within a title bar's height of the middle.
    EXPECT_NEAR(r.x + r.width / 2, 512, 4);
    EXPECT_NEAR(r.y + r.height / 2, 384, 40);
    EXPECT_NE(root_child_of(d, h), h) << "not framed by the manager";
    testx::send_close_request(d, h);
    ASSERT_TRUE(help.wait_exit(10s));
    EXPECT_EQ(help.exit_status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Managers, HelpDialogUnder, ::testing::Values("openbox", "icewm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
