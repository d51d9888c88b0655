// The viewer stays on top of windows that appear after it without taking the
// keyboard: managed windows that take no input, notifications, keep-above
// windows and override-redirect popups (as notification daemons map them),
// under no window manager, openbox and IceWM. Each goes back below the viewer,
// which runs on and still ends on F10.
#include <gtest/gtest.h>

// Xlib's macros last: they clash with other headers' names.
#include "desktop.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string>

using namespace std::chrono_literals;
using namespace testx;

namespace {

enum class Kind { NoInput, Notification, KeepAbove, Popup };

struct Row {
    const char* manager;
    Kind kind;
};

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::NoInput: return "NoInput";
        case Kind::Notification: return "Notification";
        case Kind::KeepAbove: return "KeepAbove";
        case Kind::Popup: return "Popup";
    }
    return "";
}

void PrintTo(const Row& r, std::ostream* os) { *os << kind_name(r.kind) << " under " << r.manager; }

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string m = info.param.manager;
    return (m == "none" ? "NoManager" : m) + kind_name(info.param.kind);
}

void set_atom(Display* d, Window w, const char* property, const char* value) {
    Atom a = XInternAtom(d, value, False);
    XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&a), 1);
}

// A window of the test's own connection, mapped as a program of that kind
// maps it: never given the focus; the managed kinds refuse it (WM_HINTS).
Window map_stranger(Display* d, Kind kind) {
    XSetWindowAttributes a{};
    a.background_pixel = 0xC03020;
    a.override_redirect = kind == Kind::Popup;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 700, 40, 300, 90, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XStoreName(d, w, "stranger");
    if (kind != Kind::Popup) {
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(d, w, &hints);
        set_atom(d, w, "_NET_WM_WINDOW_TYPE",
                 kind == Kind::Notification ? "_NET_WM_WINDOW_TYPE_NOTIFICATION" : "_NET_WM_WINDOW_TYPE_NORMAL");
        if (kind == Kind::KeepAbove) set_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    }
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

class LaterWindow : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(LaterWindow, GoesBelowTheViewerWhichRunsOn) {
    const Row& row = GetParam();
    if (row.manager != std::string("none") && !installed(row.manager))
        GTEST_SKIP() << row.manager << " is not installed";
    testx::Xvfb x;
    Display* d = x.dpy();
    const Window root = DefaultRootWindow(d);
    Manager wm(x, row.manager);
    ASSERT_TRUE(wm.ready());

    testx::Program viewer(x, {"/S"});
    const Window v = wait_for_own_window_with_focus(d);
    ASSERT_NE(v, Window(0)) << "the viewer did not come up with the focus: " << viewer.stderr_text();
    ASSERT_TRUE(wm.sync());
    const Window top = root_child_of(d, v);

    const Window stranger = map_stranger(d, row.kind);
    ASSERT_TRUE(testx::wait_until([&] { return testx::viewable(d, stranger); }));
    // Whatever the manager does about the new window is done by now.
    ASSERT_TRUE(wm.sync());
    auto on_top = [&] {
        auto mapped = testx::mapped_children(d, root);
        return !mapped.empty() && mapped.back().id == top;
    };
    EXPECT_TRUE(testx::wait_until(on_top, 20s)) << "above the viewer: " << windows_above(d, top);
    EXPECT_TRUE(testx::viewable(d, stranger));

    ASSERT_TRUE(wm.sync());
    ASSERT_TRUE(viewer.running()) << viewer.stderr_text();
    EXPECT_EQ(focus_of(d), v);
    press(d, XK_F10);
    ASSERT_TRUE(viewer.wait_exit(10s)) << "F10 did not end the viewer";
    EXPECT_EQ(viewer.exit_status(), 0) << viewer.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Managers, LaterWindow,
    ::testing::Values(Row{"none", Kind::NoInput}, Row{"none", Kind::Notification}, Row{"none", Kind::KeepAbove},
                      Row{"none", Kind::Popup}, Row{"openbox", Kind::NoInput}, Row{"openbox", Kind::Notification},
                      Row{"openbox", Kind::KeepAbove}, Row{"openbox", Kind::Popup}, Row{"icewm", Kind::NoInput},
                      Row{"icewm", Kind::Notification}, Row{"icewm", Kind::KeepAbove}, Row{"icewm", Kind::Popup}),
    row_name);
