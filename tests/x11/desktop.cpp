#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/caption.h"
// Xlib's macros last: they clash with other headers' names.
#include "desktop.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace testx {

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

// The viewer's window (the program's top-level window with the main caption),
// framed or not; 0 when there is none.
Window viewer_window(Display* d) {
    return find_below(d, DefaultRootWindow(d), 3,
                      [&](const Child& c) { return name_of(d, c.id) == kMainCaption; });
}

Window wait_for_own_window_with_focus(Display* d) {
    Window w = 0;
    bool up = wait_until(
        [&] {
            w = viewer_window(d);
            return w && viewable(d, w) && focus_of(d) == w;
        },
        std::chrono::seconds(20));
    return up ? w : 0;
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
    for (const Child& c : mapped_children(d, DefaultRootWindow(d))) {
        if (seen) {
            std::string name = name_of(d, c.id);
            for (Window inner = c.id; name.empty() && inner;) {
                auto kids = children(d, inner);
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
std::string run_on(const Xvfb& x, const std::string& command) {
    std::string out;
    FILE* f = popen(("DISPLAY=" + x.name() + " " + command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    return pclose(f) == 0 ? out : std::string();
}

// Monitors side by side that split the screen between them (the server's own
// output goes to the first), the one numbered primary marked as RandR's
// primary monitor (xrandr marks it with a '*' before its name, on the command
// line and in its list); true when the server reports them back so. The
// server keeps them as long as it runs (it runs with -noreset).
bool set_monitors(const Xvfb& x, const std::vector<Rect>& monitors, int primary) {
    if (monitors.size() < 2) return true;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Rect& m = monitors[i];
        std::ostringstream cmd;
        cmd << "xrandr --setmonitor '" << (int(i) == primary ? "*" : "") << "M" << i << "' " << m.width << "/271x"
            << m.height << "/203+" << m.x << "+" << m.y << (i == 0 ? " screen" : " none");
        if (run_on(x, cmd.str() + " && echo ok").empty()) return false;
    }
    // One line a monitor, " 0: *M1 1024/271x768/203+1024+0 ", the primary
    // one first.
    std::istringstream list(run_on(x, "xrandr --listmonitors"));
    std::string line;
    if (!std::getline(list, line) || line != "Monitors: " + std::to_string(monitors.size())) return false;
    std::size_t seen = 0;
    for (; std::getline(list, line); ++seen) {
        std::istringstream words(line);
        std::string number, name;
        words >> number >> name;
        bool marked = !name.empty() && name[0] == '*';
        if (marked) name.erase(0, 1);
        if (name.size() < 2 || name[0] != 'M') return false;
        int i = std::atoi(name.c_str() + 1);
        if (marked != (i == primary)) return false;
    }
    return seen == monitors.size();
}

// A window manager on the test's server, started as a new user would start
// it: with a home of its own that holds no settings. "none" starts nothing.
Manager::Manager(Xvfb& x, const std::string& name) : d_(x.dpy()), name_(name) {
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

Manager::~Manager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }

bool Manager::ready() {
        if (name_ == "none") return true;
        Window root = DefaultRootWindow(d_);
        bool up = wait_until([&] {
            if (items_of(d_, root, "_NET_SUPPORTING_WM_CHECK").empty()) return false;
            if (name_ != "icewm") return true;
            return find_below(d_, root, 3, [&](const Child& c) {
                       return c.mapped && class_of(d_, c.id) == "TaskBar";
                   }) != 0;
        });
        return up && sync();
    }

bool Manager::sync() {
        if (name_ == "none") return true;
        Window root = DefaultRootWindow(d_);
        Window w = XCreateSimpleWindow(d_, root, 0, 0, 1, 1, 0, 0, 0);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "_NET_REQUEST_FRAME_EXTENTS", False);
        e.xclient.format = 32;
        bool answered = wait_until([&] {
            if (!items_of(d_, w, "_NET_FRAME_EXTENTS").empty()) return true;
            XSendEvent(d_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
            XSync(d_, False);
            return false;
        });
        XDestroyWindow(d_, w);
        XSync(d_, False);
        return answered;
    }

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

}  // namespace testx
