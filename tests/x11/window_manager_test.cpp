// The viewer and the help dialog under a real window manager (openbox), which
// reparents windows into frames and decides their final state.
#include <gtest/gtest.h>

#include "common/caption.h"
// Xlib's macros last: they clash with other headers' names.
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;

namespace {

std::vector<Atom> atoms_of(Display* d, Window w, const char* property) {
    std::vector<Atom> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data) {
        if (format == 32)
            for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<Atom*>(data)[i]);
        XFree(data);
    }
    return out;
}

bool has_atom(Display* d, Window w, const char* property, const char* atom) {
    auto v = atoms_of(d, w, property);
    return std::find(v.begin(), v.end(), XInternAtom(d, atom, False)) != v.end();
}

// The managed client window with this title, found through the manager's client list.
Window managed_window(Display* d, const std::string& title) {
    for (Atom w : atoms_of(d, DefaultRootWindow(d), "_NET_CLIENT_LIST")) {
        char* name = nullptr;
        bool match = XFetchName(d, Window(w), &name) && name && title == name;
        if (name) XFree(name);
        if (match) return Window(w);
    }
    return 0;
}

// Where a window's client area lies on the screen.
bool screen_rect(Display* d, Window w, int* x, int* y, int* width, int* height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, x, y, &child);
    *width = a.width;
    *height = a.height;
    return true;
}

class Openbox {
public:
    explicit Openbox(const testx::Xvfb& x) {
        std::string display = "DISPLAY=" + x.name();
        std::vector<char*> env;
        for (char** p = environ; *p; ++p)
            if (std::string(*p).rfind("DISPLAY=", 0) != 0) env.push_back(*p);
        env.push_back(display.data());
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>("openbox"), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "openbox", &fa, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Openbox() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

bool openbox_installed() { return std::system("command -v openbox >/dev/null 2>&1") == 0; }

}  // namespace

TEST(WindowManager, ViewerIsFullScreenAndStaysAboveAndTheHelpDialogIsCentred) {
    if (!openbox_installed()) GTEST_SKIP() << "openbox is not installed";
    testx::Xvfb x;
    Display* d = x.dpy();
    Openbox wm(x);
    ASSERT_TRUE(wm.started());
    ASSERT_TRUE(testx::wait_until(
        [&] { return !atoms_of(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK").empty(); }));

    testx::Program viewer(x, {"/S"});
    Window w = 0;
    int vx = -1, vy = -1, vw = 0, vh = 0;
    ASSERT_TRUE(testx::wait_until([&] {
        w = managed_window(d, kMainCaption);
        return w && screen_rect(d, w, &vx, &vy, &vw, &vh) && vw == 1024 && vh == 768 &&
               has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    })) << viewer.stderr_text();
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 0);
    EXPECT_TRUE(has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));

    // A second start finds the framed viewer and ends at once.
    testx::Program second(x, {"/S"});
    ASSERT_TRUE(second.wait_exit(10s));
    EXPECT_EQ(second.exit_status(), 0);

    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_F10), True, 0);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_F10), False, 0);
    XFlush(d);
    ASSERT_TRUE(viewer.wait_exit(10s));
    EXPECT_EQ(viewer.exit_status(), 0) << viewer.stderr_text();

    testx::Program help(x, {"/c"});
    int hx = 0, hy = 0, hw = 0, hh = 0;
    ASSERT_TRUE(testx::wait_until([&] {
        Window h = managed_window(d, kMainCaption);
        return h && screen_rect(d, h, &hx, &hy, &hw, &hh) && hw == 650 && hh == 241;
    })) << help.stderr_text();
    // Centred: the client area lies within a title bar's height of the middle.
    EXPECT_NEAR(hx + hw / 2, 512, 4);
    EXPECT_NEAR(hy + hh / 2, 384, 40);
    testx::send_close_request(d, managed_window(d, kMainCaption));
    ASSERT_TRUE(help.wait_exit(10s));
    EXPECT_EQ(help.exit_status(), 0);
}
