// The viewer and the help dialog under real window managers (openbox, and
// IceWM with its taskbar) and under none, on one monitor and on two side by
// side, with a desktop panel along the bottom edge. Managers reparent the
// windows they manage into frames, decide their final place and stack their
// own panels; the viewer has to cover every monitor and lie on top whatever
// they do, in every start.
#include <gtest/gtest.h>

#include "common/caption.h"
#include "test_support.h"
// Xlib's macros last: they clash with other headers' names.
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;

namespace {

// The 32-bit items of a window property (atoms, windows, cardinals).
std::vector<unsigned long> items_of(Display* d, Window w, const char* property) {
    std::vector<unsigned long> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data) {
        if (format == 32)
            for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        XFree(data);
    }
    return out;
}

bool has_item(Display* d, Window w, const char* property, unsigned long item) {
    auto v = items_of(d, w, property);
    return std::find(v.begin(), v.end(), item) != v.end();
}

std::string name_of(Display* d, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(d, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

std::string class_of(Display* d, Window w) {
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class) out = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

// The first window below w, at most depth levels down, that satisfies pred:
// a client window lies in its manager's frame, one or two levels down.
template <class Pred>
Window find_below(Display* d, Window w, int depth, Pred pred) {
    for (const testx::Child& c : testx::children(d, w)) {
        if (pred(c)) return c.id;
        if (depth > 1)
            if (Window found = find_below(d, c.id, depth - 1, pred)) return found;
    }
    return 0;
}

// The viewer's window (the program's top-level window with the main caption),
// framed or not; 0 when there is none.
Window viewer_window(Display* d) {
    return find_below(d, DefaultRootWindow(d), 3,
                      [&](const testx::Child& c) { return name_of(d, c.id) == kMainCaption; });
}

// The child of the root that holds w: its frame, or w itself when unframed.
Window root_child_of(Display* d, Window w) {
    for (;;) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        if (parent == root) return w;
        w = parent;
    }
}

Window focus_of(Display* d) {
    Window focus = 0;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Where a window's area lies on the screen.
Rect screen_rect(Display* d, Window w) {
    XWindowAttributes a;
    Rect r;
    if (!XGetWindowAttributes(d, w, &a)) return r;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
    r.width = a.width;
    r.height = a.height;
    return r;
}

bool covers(const Rect& outer, const Rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width &&
           outer.y + outer.height >= inner.y + inner.height;
}

// The mapped children of the root above the given one, named and placed.
std::string windows_above(Display* d, Window below) {
    std::ostringstream os;
    bool seen = false;
    for (const testx::Child& c : testx::mapped_children(d, DefaultRootWindow(d))) {
        if (seen) {
            std::string name = name_of(d, c.id);
            for (Window inner = c.id; name.empty() && inner;) {
                auto kids = testx::children(d, inner);
                inner = kids.empty() ? 0 : kids.front().id;
                if (inner) name = name_of(d, inner);
            }
            os << "\"" << name << "\" " << Rect{c.x, c.y, c.width, c.height} << "; ";
        }
        seen = seen || c.id == below;
    }
    return os.str();
}

bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command against the test's server; its output, empty on failure.
std::string run_on(const testx::Xvfb& x, const std::string& command) {
    std::string out;
    FILE* f = popen(("DISPLAY=" + x.name() + " " + command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    return pclose(f) == 0 ? out : std::string();
}

// Monitors side by side, each 1024 x 768, that split the screen between them
// (the server's own output goes to the first); true when the server reports
// them back. The server keeps them as long as it runs (it runs with -noreset).
bool set_monitors(const testx::Xvfb& x, const std::vector<Rect>& monitors) {
    if (monitors.size() < 2) return true;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        std::ostringstream cmd;
        cmd << "xrandr --setmonitor M" << i << " " << m.width << "/271x" << m.height << "/203+" << m.x << "+" << m.y
            << (i == 0 ? " screen" : " none");
        if (run_on(x, cmd.str() + " && echo ok").empty()) return false;
    }
    return run_on(x, "xrandr --listmonitors").rfind("Monitors: " + std::to_string(monitors.size()), 0) == 0;
}

// A window manager on the test's server, started as a new user would start
// it: with a home of its own that holds no settings. "none" starts nothing.
class Manager {
public:
    Manager(testx::Xvfb& x, const std::string& name) : d_(x.dpy()), name_(name) {
        if (name == "none") return;
        home_ = testsupport::make_private_dir("home");
        std::vector<std::string> vars = {"DISPLAY=" + x.name(), "HOME=" + home_};
        for (char** p = environ; *p; ++p) {
            std::string s = *p;
            if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("HOME=", 0) != 0) vars.push_back(s);
        }
        std::vector<char*> env;
        for (auto& s : vars) env.push_back(s.data());
        env.push_back(nullptr);
        char* argv[] = {name_.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, name_.c_str(), &fa, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Manager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Running and settled: it has announced itself, its own panel (IceWM's
    // taskbar) is up, and it has handled what came before.
    bool ready() {
        if (name_ == "none") return true;
        Window root = DefaultRootWindow(d_);
        bool up = testx::wait_until([&] {
            if (items_of(d_, root, "_NET_SUPPORTING_WM_CHECK").empty()) return false;
            if (name_ != "icewm") return true;
            return find_below(d_, root, 3, [&](const testx::Child& c) {
                       return c.mapped && class_of(d_, c.id) == "TaskBar";
                   }) != 0;
        });
        return up && sync();
    }

    // Returns once the manager has handled every event that came before this
    // call: it answers a request for a window's frame extents by setting
    // them on that window. The request is repeated until an answer comes,
    // since a manager that is still starting may drop it.
    bool sync() {
        if (name_ == "none") return true;
        Window root = DefaultRootWindow(d_);
        Window w = XCreateSimpleWindow(d_, root, 0, 0, 1, 1, 0, 0, 0);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "_NET_REQUEST_FRAME_EXTENTS", False);
        e.xclient.format = 32;
        bool answered = testx::wait_until([&] {
            if (!items_of(d_, w, "_NET_FRAME_EXTENTS").empty()) return true;
            XSendEvent(d_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            XSync(d_, False);
            return false;
        });
        XDestroyWindow(d_, w);
        XSync(d_, False);
        return answered;
    }

private:
    Display* d_;
    std::string name_;
    std::string home_;
    pid_t pid_ = -1;
};

// A desktop panel along the bottom edge of the screen, a window of the
// test's own: a dock that reserves its strip, as panels and docks do.
Window map_panel(Display* d, int screen_width, int screen_height) {
    const int h = 30;
    Window root = DefaultRootWindow(d);
    Window p = XCreateSimpleWindow(d, root, 0, screen_height - h, unsigned(screen_width), h, 0, 0, 0x2040A0);
    Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, p, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, 0, h, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
    XChangeProperty(d, p, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XMapWindow(d, p);
    XSync(d, False);
    return p;
}

void press(Display* d, KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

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
        Window v = 0;
        ASSERT_TRUE(testx::wait_until([&] {
            v = viewer_window(d);
            return v && testx::viewable(d, v) && focus_of(d) == v;
        }, 20s)) << "the viewer did not come up with the focus: " << viewer.stderr_text();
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
