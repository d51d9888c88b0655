// The keyboard after the program: a window of another program holds the
// focus when the viewer or the help dialog starts; once the program's window
// goes (F10, the close box), keys typed reach that window again, and a
// window manager takes it for the active window again. Under no manager,
// openbox and IceWM.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "common/caption.h"
// Xlib's macros last: they clash with other headers' names.
#include "desktop.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using namespace testx;

namespace {

Window active_window(Display* d) {
    auto v = items_of(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : Window(v.front());
}

// A window of the test's own, as a text editor would be: it takes the
// keyboard when the user (here: the test, as a pager would) activates it, and
// keeps a record of the key presses it gets.
class Typist {
public:
    Typist(Display* d, bool managed) : d_(d), managed_(managed) {
        w_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 120, 0, 0, 0xFFFFFF);
        XStoreName(d, w_, "typist");
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(d, w_, &hints);
        XSelectInput(d, w_, KeyPressMask);
        XMapRaised(d, w_);
        XSync(d, False);
    }
    ~Typist() {
        XDestroyWindow(d_, w_);
        XSync(d_, False);
    }
    Window id() const { return w_; }

    // Takes the focus, and under a manager waits until the manager agrees.
    bool take_focus() {
        if (!wait_until([&] { return viewable(d_, w_); })) return false;
        XSetInputFocus(d_, w_, RevertToPointerRoot, CurrentTime);
        if (managed_) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w_;
            e.xclient.message_type = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;
            XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        XSync(d_, False);
        return wait_until([&] { return focus_of(d_) == w_ && (!managed_ || active_window(d_) == w_); });
    }

    // Forgets the keys it has had so far.
    void forget() {
        XSync(d_, False);
        XEvent e;
        while (XCheckTypedWindowEvent(d_, w_, KeyPress, &e)) {
        }
    }
    // Whether a key typed now reaches it (typed again until the deadline).
    bool gets_typed_keys() {
        return wait_until(
            [&] {
                press(d_, XK_a);
                XEvent e;
                return XCheckTypedWindowEvent(d_, w_, KeyPress, &e) != 0;
            },
            5s);
    }

private:
    Display* d_;
    bool managed_;
    Window w_;
};

struct Row {
    const char* manager;
    const char* mode;  // "/S" ended by F10, "/C" closed by its close box
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.mode << " under " << r.manager; }

class FocusReturn : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(FocusReturn, KeysTypedAfterTheEndReachTheWindowThatHadTheKeyboard) {
    const Row& r = GetParam();
    const bool none = r.manager == std::string("none");
    if (!none && !installed(r.manager)) GTEST_SKIP() << r.manager << " is not installed";
    Xvfb x;
    Display* d = x.dpy();
    Manager wm(x, r.manager);
    ASSERT_TRUE(wm.ready());
    Typist typist(d, !none);
    ASSERT_TRUE(typist.take_focus());

    Program p(x, {r.mode});
    Window own = wait_for_own_window_with_focus(d);
    ASSERT_NE(own, Window(0)) << r.mode << " did not take the keyboard: " << p.stderr_text();
    ASSERT_TRUE(wm.sync());
    if (r.mode == std::string("/S"))
        press(d, XK_F10);
    else
        send_close_request(d, own);
    ASSERT_TRUE(p.wait_exit(10s));
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();

    typist.forget();
    EXPECT_TRUE(typist.gets_typed_keys()) << "the keyboard is with " << focus_of(d);
    if (!none) {
        ASSERT_TRUE(wm.sync());
        EXPECT_EQ(active_window(d), typist.id()) << "the manager takes another window for the active one";
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, FocusReturn,
                         ::testing::Values(Row{"none", "/S"}, Row{"none", "/C"}, Row{"openbox", "/S"},
                                           Row{"openbox", "/C"}, Row{"icewm", "/S"}, Row{"icewm", "/C"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string m = info.param.manager;
                             return (m == "none" ? std::string("NoManager") : m) +
                                    (info.param.mode[1] == 'S' ? "Viewer" : "HelpDialog");
                         });
