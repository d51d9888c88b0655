/*
 * Runs the program under test against a private X server and inspects what it shows. An Xvfb
 * starts the server, learns its display number over a pipe and owns one lazily opened connection.
 * A Program spawns the program with an environment naming that display and a drive directory,
 * using the Xvfb only for its name at start. Both reap their child processes in their destructors.
 * The free functions take any connection to find windows by title, read geometry and children,
 * grab pixels as RGB and compare them with pictures, polling through wait_until in 20 ms steps.
 */
#include "common/caption.h"
#include "forms/picture.h"
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

// Xlib last: its macros (None, Bool, ...) clash with the names above.
#include "xvfb.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

extern char** environ;

namespace testx {

namespace {
// Starts argv[0], searched on PATH, with exactly env as its environment. Stdin and stdout go to
// /dev/null, and stderr goes to stderr_path, truncated and created with mode 0600, or to /dev/null
// when the path is empty. Throws when posix_spawnp reports an error; otherwise returns the child's
// pid, which the caller must reap.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stderr_path) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_path.empty() ? "/dev/null" : stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The char* arrays point into argv and env, so those must outlive the posix_spawnp call; both
    // arrays end with the null the call requires.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// The inherited environment without DISPLAY and ORVANDEL_DRIVE_C, so a child sees only the values
// the tests set and never the runner's own.
std::vector<std::string> base_env() {
    std::vector<std::string> out;
    for (char** p = environ; *p; ++p) {
        std::string s = *p;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("ORVANDEL_DRIVE_C=", 0) == 0) continue;
        out.push_back(s);
    }
    return out;
}

// Xlib's default handler ends the process on an X error. Returning 0 instead lets a request on a
// window that has already gone just fail, such as after the program exits.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The ids of w's children, bottom first.
std::vector<Window> child_ids(Display* dpy, Window w) {
    std::vector<Window> out;
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

void remove_tree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Prefers _NET_WM_NAME as UTF8_STRING and falls back to WM_NAME of any type. Each read takes at
// most 1024 32-bit units, and n counts items, which are bytes for 8-bit text. Returns an empty
// string when neither property is set.
std::string title_of(Display* dpy, Window w) {
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False), net = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(dpy, w, net, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        t.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    // The first result is also kept when WM_NAME would differ, so the UTF-8 title wins.
    if (!t.empty()) return t;
    data = nullptr;
    if (XGetWindowProperty(dpy, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        t.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return t;
}
}  // namespace

Xvfb::Xvfb(int width, int height, int depth, std::vector<std::string> extra) {
    // The server takes a free display number itself and writes it to a pipe
    // once it accepts connections, so tests run side by side never share one.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("cannot start Xvfb: no pipe");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // -noreset keeps the server's state when its last client disconnects. Extra arguments go after
    // these, so they can add options to the command line.
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x" +
                                         std::to_string(depth),
                                     "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    try {
        pid_ = spawn(argv, base_env(), "");
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string number;
    bool ready = false;
    // The remaining time is recomputed on each pass, so the whole wait is capped at 10 s, however
    // the bytes arrive. For example, the server writing "93\n" makes name_ ":93".
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1) break;  // the server ended
        if (c == '\n')
            ready = !number.empty();
        else
            number += c;
    }
    ::close(fds[0]);
    // A server that never wrote a number is killed and reaped, so no stray server or zombie is
    // left behind.
    if (!ready) {
        int status;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        throw std::runtime_error("cannot start Xvfb");
    }
    name_ = ":" + number;
}

Xvfb::~Xvfb() {
    // The connection is closed before SIGTERM, so the server does not end with a client still
    // attached.
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Polls for up to 5 s for the server to exit on SIGTERM, then falls back to SIGKILL and a
        // blocking wait.
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
}

void Xvfb::kill_server() {
    if (dpy_) XCloseDisplay(dpy_);
    // With dpy_ null and pid_ at -1, the destructor neither closes the connection again nor
    // signals a pid that has already been reaped.
    dpy_ = nullptr;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

Display* Xvfb::dpy() {
    if (!dpy_) {
        dpy_ = XOpenDisplay(name_.c_str());
        // The handler is process-wide, so from the first call it also covers every other
        // connection the test opens.
        XSetErrorHandler(ignore_errors);
    }
    return dpy_;
}

Program::Program(const Xvfb& x, std::vector<std::string> args, std::vector<std::string> env,
                 std::vector<std::string> launcher) {
    // DISPLAY is added only when env has none. env's own entries follow, so "DISPLAY=" given there
    // reaches the child as an empty display.
    std::vector<std::string> e = base_env();
    bool display_given = std::any_of(env.begin(), env.end(), [](const std::string& s) {
        return s.rfind("DISPLAY=", 0) == 0;
    });
    if (!display_given) e.push_back("DISPLAY=" + x.name());
    bool drive_given = false;
    // When env names the drive more than once, drive_c_ takes the last one. Every env entry is
    // passed on unchanged.
    for (auto& s : env) {
        if (s.rfind("ORVANDEL_DRIVE_C=", 0) == 0) {
            drive_given = true;
            drive_c_ = s.substr(std::strlen("ORVANDEL_DRIVE_C="));
        }
        e.push_back(s);
    }
    // Only a directory made here is owned and removed by the destructor; one named by the caller
    // is left in place.
    if (!drive_given) {
        drive_c_ = testsupport::make_private_dir("drive");
        own_drive_ = true;
        e.push_back("ORVANDEL_DRIVE_C=" + drive_c_);
    }
    // stderr gets a private directory of its own, which the destructor removes whole.
    stderr_path_ = testsupport::make_private_dir("stderr") + "/stderr.txt";
    // The launcher's words come first, then the binary, then args. For example, launcher {"L",
    // "-x"} and args {"/s"} give L -x <binary> /s.
    std::vector<std::string> argv = std::move(launcher);
    argv.push_back(ORVANDEL_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, e, stderr_path_);
}

Program::~Program() {
    // running() reaps a child that has already ended, so SIGKILL goes only to a live pid.
    if (running()) {
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
    }
    if (own_drive_) remove_tree(drive_c_);
    auto slash = stderr_path_.rfind('/');
    if (slash != std::string::npos) remove_tree(stderr_path_.substr(0, slash));
}

bool Program::running() {
    // A status other than -1 means the child was already reaped. Calling waitpid on it again could
    // hit an unrelated process that reuses the pid.
    if (pid_ <= 0 || status_ != -1) return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // A normal exit gives its code. A signal gives 128 plus its number, so SIGKILL (9) gives
        // 137, and signal_ keeps the 9.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        return false;
    }
    return true;
}

bool Program::wait_exit(std::chrono::milliseconds deadline) {
    return wait_until([&] { return !running(); }, deadline);
}

std::string Program::stderr_text() const {
    // A file that cannot be opened yields an empty string.
    std::ifstream f(stderr_path_);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Rgb Grab::at(int x, int y) const {
    // Rows of width pixels of 3 bytes each. For example, width 1024 puts (2, 1) at byte (1024 + 2)
    // * 3 = 3078. The caller must keep x and y inside the grab.
    std::size_t i = (std::size_t(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Grab grab_window(Display* dpy, Window w) {
    XWindowAttributes a;
    Grab g;
    // On failure the grab is left 0 x 0 with no bytes.
    if (!XGetWindowAttributes(dpy, w, &a)) return g;
    XImage* img = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return g;
    g.width = a.width;
    g.height = a.height;
    g.rgb.resize(std::size_t(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            std::size_t i = (std::size_t(y) * a.width + x) * 3;
            // Red, green and blue are taken from bits 16–23, 8–15 and 0–7 of the pixel value.
            g.rgb[i] = std::uint8_t((p >> 16) & 0xFF);
            g.rgb[i + 1] = std::uint8_t((p >> 8) & 0xFF);
            g.rgb[i + 2] = std::uint8_t(p & 0xFF);
        }
    XDestroyImage(img);
    return g;
}

Grab grab_screen(Display* dpy) { return grab_window(dpy, DefaultRootWindow(dpy)); }

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more check after the deadline counts a condition that came true during the last sleep.
    // pred runs at least once, even with a zero deadline.
    return pred();
}

void send_close_request(Display* dpy, Window w) {
    XEvent e{};
    // This is the WM_PROTOCOLS message a window manager sends. data.l[0] names the protocol and
    // data.l[1] carries the timestamp.
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the event to the client that created w. XFlush sends it now
    // rather than on the next request.
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
}

Window find_window(Display* dpy, const std::string& title) {
    // Only the root's direct children are searched. With duplicate titles, the first match in
    // bottom-first order is returned.
    for (Window w : child_ids(dpy, DefaultRootWindow(dpy)))
        if (title_of(dpy, w) == title) return w;
    return 0;
}

bool window_geometry(Display* dpy, Window w, int* x, int* y, int* width, int* height, bool* mapped) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    *x = a.x;
    *y = a.y;
    *width = a.width;
    *height = a.height;
    *mapped = a.map_state == IsViewable;
    return true;
}

bool mapped_with_size(Display* dpy, Window w, int width, int height) {
    int x, y, gw, gh;
    bool mapped = false;
    // w == 0 returns false before any request is sent for it.
    return w && window_geometry(dpy, w, &x, &y, &gw, &gh, &mapped) && mapped && gw == width && gh == height;
}

std::vector<Child> children(Display* dpy, Window w) {
    std::vector<Child> out;
    for (Window kid : child_ids(dpy, w)) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, kid, &a))
            out.push_back({kid, a.x, a.y, a.width, a.height, a.map_state != IsUnmapped});
    }
    return out;
}

std::vector<Child> mapped_children(Display* dpy, Window w) {
    std::vector<Child> out;
    for (const Child& c : children(dpy, w))
        if (c.mapped) out.push_back(c);
    return out;
}

Window wait_for_viewer(Display* dpy, Program& p) {
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    Window w = 0;
    // The window is looked up again on each poll, because it may not exist yet or may be replaced.
    auto ready = [&] {
        w = find_window(dpy, kMainCaption);
        return mapped_with_size(dpy, w, sw, sh);
    };
    // The wait also ends early when the program exits. The final ready() call decides the result
    // either way.
    wait_until([&] { return ready() || !p.running(); });
    return ready() ? w : 0;
}

Window drawing_surface(Display* dpy, Window form, int width, int height) {
    for (const Child& c : mapped_children(dpy, form))
        if (c.x == 0 && c.y == 0 && c.width == width && c.height == height) return c.id;
    return 0;
}

double picture_difference(const Grab& g, const forms::Picture& p, int x0, int y0, int x1, int y1, int step) {
    double best = 1e9;
    // Grab pixel (x + off, y + off) is compared with picture pixel (x, y), and the lowest mean
    // over the four offsets is returned. For example, x0 = y0 = 0, x1 = y1 = 10 and step 5 sample
    // 4 pixels, so n = 12.
    for (int off = 0; off <= 3; ++off) {
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; y += step)
            for (int x = x0; x < x1; x += step) {
                Rgb a = g.at(x + off, y + off);
                const std::uint8_t* e = p.rgb.data() + (std::size_t(y) * p.width + x) * 3;
                sum += std::abs(a.r - e[0]) + std::abs(a.g - e[1]) + std::abs(a.b - e[2]);
                n += 3;
            }
        best = std::min(best, sum / n);
    }
    return best;
}

Point pointer_position(Display* dpy) {
    Window root_ret, child_ret;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    // x and y are relative to the root window.
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root_ret, &child_ret, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

bool viewable(Display* dpy, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

Window focus_foreign_window(Display* dpy) {
    // The window is created on dpy and not destroyed here, so it lasts until the caller destroys
    // it or closes that connection.
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 50, 50, 0, 0, 0);
    XMapRaised(dpy, w);
    // XSync makes the server handle the map before the wait. Focus is set only once the window is
    // viewable, since focusing an unviewable window is an X error.
    XSync(dpy, False);
    wait_until([&] { return viewable(dpy, w); });
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    return w;
}

bool cursor_visible(Display* dpy) {
    int event_base, error_base, major = 5, minor = 0;
    // Without XFixes, or when no cursor image comes back, the cursor counts as visible.
    if (!XFixesQueryExtension(dpy, &event_base, &error_base)) return true;
    // XFixes requires the version query before its other requests.
    XFixesQueryVersion(dpy, &major, &minor);
    XFixesCursorImage* image = XFixesGetCursorImage(dpy);
    if (!image) return true;
    bool visible = false;
    for (int i = 0; i < int(image->width) * int(image->height); ++i)
        if ((image->pixels[i] >> 24) & 0xFF) visible = true;
    XFree(image);
    return visible;
}

}  // namespace testx
