// The viewer stays on top of windows that appear after it without taking the
// keyboard: managed windows that take no input, notifications, keep-above
// windows and override-redirect popups (as notification daemons map them),
// under no window manager, openbox and IceWM. Each goes back below the viewer,
// which runs on and still ends on F10. It does not fight other topmost
// windows: a screen locker that holds the keyboard grab and a window that
// raises itself whenever covered are left above it after a raise or two, and
// a window that covers nothing (InputOnly) never counts; popups that come
// later still go below it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

// Xlib's macros last: they clash with other headers' names.
#include "desktop.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using namespace testx;

namespace {

enum class Kind { NoInput, Notification, KeepAbove, Popup, Locker, SelfRaiser, NoCover };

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
        case Kind::Locker: return "Locker";
        case Kind::SelfRaiser: return "SelfRaiser";
        case Kind::NoCover: return "InputOnly";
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

// An override-redirect popup mapped straight into the place just below the
// given sibling (restacked while still unmapped): the viewer has to go over it
// without going over the sibling.
Window map_popup_below(Display* d, Window sibling) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x3060C0;
    a.override_redirect = True;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 40, 600, 300, 90, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XStoreName(d, w, "probe");
    XWindowChanges below{};
    below.sibling = sibling;
    below.stack_mode = Below;
    XConfigureWindow(d, w, CWSibling | CWStackMode, &below);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

// Whether a lies below b among the root's children.
bool lies_below(Display* d, Window a, Window b) {
    bool seen_a = false;
    for (const Child& c : children(d, DefaultRootWindow(d))) {
        if (c.id == b) return seen_a;
        seen_a = seen_a || c.id == a;
    }
    return false;
}

// The viewer's restacks as another client sees them: ConfigureNotify of its
// root child, through a substructure selection on the root of a connection
// of the counter's own.
class Restacks {
public:
    Restacks(const Xvfb& x, Window top) : d_(XOpenDisplay(x.name().c_str())), top_(top) {
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
        XSync(d_, False);
    }
    ~Restacks() { XCloseDisplay(d_); }
    Restacks(const Restacks&) = delete;
    Restacks& operator=(const Restacks&) = delete;

    // Those the server made up to now.
    int count() {
        XSync(d_, False);
        while (XPending(d_) > 0) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == top_) ++count_;
        }
        return count_;
    }

private:
    Display* d_;
    Window top_;
    int count_ = 0;
};

// Another client's override-redirect window that raises itself whenever it is
// covered (a VisibilityNotify other than unobscured), as screen lockers do;
// its events are handled by a thread on a connection of its own. A locker
// covers the screen and holds the keyboard grab.
class Rival {
public:
    Rival(const Xvfb& x, Rect r, bool locker) : d_(XOpenDisplay(x.name().c_str())) {
        XSetWindowAttributes a{};
        a.background_pixel = 0x20A040;
        a.override_redirect = True;
        a.event_mask = VisibilityChangeMask;
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), r.x, r.y, unsigned(r.width), unsigned(r.height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                           &a);
        XStoreName(d_, w_, locker ? "locker" : "self-raiser");
        XMapRaised(d_, w_);
        XSync(d_, False);
        if (locker)
            grabbed_ = wait_until([&] {
                return XGrabKeyboard(d_, w_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
            });
        if (pipe(wake_) == 0) thread_ = std::thread([this] { run(); });
    }
    ~Rival() {
        stop();
        XCloseDisplay(d_);
    }
    Rival(const Rival&) = delete;
    Rival& operator=(const Rival&) = delete;

    Window window() const { return w_; }
    bool grabbed() const { return grabbed_; }
    int raises() const { return raises_; }
    // The lock ends: the keyboard is let go and the window unmapped.
    void unlock() {
        stop();
        XUngrabKeyboard(d_, CurrentTime);
        XUnmapWindow(d_, w_);
        XSync(d_, False);
    }

private:
    void run() {
        pollfd p[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            while (XPending(d_) > 0) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured) {
                    // Counted before the raise can be seen.
                    ++raises_;
                    XRaiseWindow(d_, w_);
                    XFlush(d_);
                }
            }
            if (poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
        }
    }
    void stop() {
        if (!thread_.joinable()) return;
        char c = 0;
        if (write(wake_[1], &c, 1) == 1) thread_.join();
        close(wake_[0]);
        close(wake_[1]);
    }

    Display* d_;
    Window w_ = 0;
    bool grabbed_ = false;
    std::atomic<int> raises_{0};
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// The viewer's restacks allowed beside another topmost window: one or two
// raises over it before it is left above, and one to go over a popup.
constexpr int kFewRestacks = 3;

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

    Restacks restacks(x, top);
    auto on_top = [&] {
        auto mapped = testx::mapped_children(d, root);
        return !mapped.empty() && mapped.back().id == top;
    };
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    switch (row.kind) {
        case Kind::Locker: {
            Rival locker(x, {0, 0, sw, sh}, true);
            ASSERT_TRUE(locker.grabbed());
            // A viewer that fights the locker makes it raise itself four times
            // within a second; one that does not has two seconds to start.
            testx::wait_until([&] { return locker.raises() >= 4; }, 2s);
            EXPECT_LE(restacks.count(), kFewRestacks) << "the locker raised itself " << locker.raises() << " times";
            ASSERT_TRUE(viewer.running()) << viewer.stderr_text();
            locker.unlock();
            // Once the lock is over, a popup goes below the viewer again.
            const Window popup = map_stranger(d, Kind::Popup);
            EXPECT_TRUE(testx::wait_until(on_top, 20s)) << "above the viewer: " << windows_above(d, top);
            EXPECT_TRUE(testx::viewable(d, popup));
            break;
        }
        case Kind::SelfRaiser: {
            Rival rival(x, {100, 100, 200, 200}, false);
            // The viewer went over it twice, and each time it covered the
            // viewer again.
            ASSERT_TRUE(testx::wait_until([&] { return rival.raises() >= 2; }, 20s))
                << "the viewer went over the rival " << restacks.count() << " times";
            const int answered = rival.raises();
            // The viewer goes over a popup mapped just below the rival, by which
            // it shows it has seen the rival's raises, and leaves the rival above.
            const Window probe = map_popup_below(d, rival.window());
            ASSERT_TRUE(testx::wait_until(
                [&] { return lies_below(d, probe, top) && lies_below(d, top, rival.window()); }, 20s))
                << "above the viewer: " << windows_above(d, top);
            EXPECT_EQ(rival.raises(), answered) << "the viewer went over the rival again";
            EXPECT_LE(restacks.count(), kFewRestacks);
            // A popup mapped on top goes below the viewer while the rival,
            // covered once more, takes its place above it again.
            const Window popup = map_stranger(d, Kind::Popup);
            EXPECT_TRUE(testx::wait_until(
                [&] { return lies_below(d, popup, top) && lies_below(d, top, rival.window()); }, 20s))
                << "above the viewer: " << windows_above(d, top);
            break;
        }
        case Kind::NoCover: {
            // A strip along the top edge that takes pointer input, as managers
            // keep at screen edges; it covers nothing.
            XSetWindowAttributes a{};
            a.override_redirect = True;
            const Window strip = XCreateWindow(d, root, 0, 0, unsigned(sw), 8, 0, 0, InputOnly, CopyFromParent,
                                               CWOverrideRedirect, &a);
            XMapWindow(d, strip);
            XSync(d, False);
            // The viewer goes over a popup mapped just below the strip, by which
            // it shows it has seen the strip's map, and leaves the strip above.
            const Window probe = map_popup_below(d, strip);
            ASSERT_TRUE(testx::wait_until([&] { return lies_below(d, probe, top); }, 20s))
                << "above the viewer: " << windows_above(d, top);
            EXPECT_TRUE(lies_below(d, top, strip)) << "the viewer went over the InputOnly window";
            EXPECT_LE(restacks.count(), kFewRestacks);
            break;
        }
        default: {
            const Window stranger = map_stranger(d, row.kind);
            ASSERT_TRUE(testx::wait_until([&] { return testx::viewable(d, stranger); }));
            // Whatever the manager does about the new window is done by now.
            ASSERT_TRUE(wm.sync());
            EXPECT_TRUE(testx::wait_until(on_top, 20s)) << "above the viewer: " << windows_above(d, top);
            EXPECT_TRUE(testx::viewable(d, stranger));
            break;
        }
    }
    if (HasFatalFailure()) return;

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
                      Row{"icewm", Kind::Notification}, Row{"icewm", Kind::KeepAbove}, Row{"icewm", Kind::Popup},
                      Row{"none", Kind::Locker}, Row{"none", Kind::SelfRaiser}, Row{"none", Kind::NoCover}),
    row_name);
