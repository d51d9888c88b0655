#include "xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testx {

namespace {
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stderr_path) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_path.empty() ? "/dev/null" : stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

std::vector<std::string> base_env() {
    std::vector<std::string> out;
    for (char** p = environ; *p; ++p) {
        std::string s = *p;
        if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("ORVANDEL_DRIVE_C=", 0) == 0) continue;
        out.push_back(s);
    }
    return out;
}

std::string make_temp_dir(const char* tag) {
    std::string t = std::string("/tmp/orvandel-") + tag + "-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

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
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
}

Display* Xvfb::dpy() {
    if (!dpy_) {
        dpy_ = XOpenDisplay(name_.c_str());
        XSetErrorHandler(ignore_errors);
    }
    return dpy_;
}

Program::Program(const Xvfb& x, std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<std::string> e = base_env();
    e.push_back("DISPLAY=" + x.name());
    bool drive_given = false;
    for (auto& s : env) {
        if (s.rfind("ORVANDEL_DRIVE_C=", 0) == 0) {
            drive_given = true;
            drive_c_ = s.substr(std::strlen("ORVANDEL_DRIVE_C="));
        }
        e.push_back(s);
    }
    if (!drive_given) {
        drive_c_ = make_temp_dir("drive");
        own_drive_ = true;
        e.push_back("ORVANDEL_DRIVE_C=" + drive_c_);
    }
    stderr_path_ = make_temp_dir("stderr") + "/stderr.txt";
    std::vector<std::string> argv = {ORVANDEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, e, stderr_path_);
}

Program::~Program() {
    if (running()) {
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
    }
    if (own_drive_) std::system(("rm -rf '" + drive_c_ + "'").c_str());
    auto slash = stderr_path_.rfind('/');
    if (slash != std::string::npos) std::system(("rm -rf '" + stderr_path_.substr(0, slash) + "'").c_str());
}

bool Program::running() {
    if (pid_ <= 0 || status_ != -1) return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

bool Program::wait_exit(std::chrono::milliseconds deadline) {
    return wait_until([&] { return !running(); }, deadline);
}

std::string Program::stderr_text() const {
    std::ifstream f(stderr_path_);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Rgb Grab::at(int x, int y) const {
    std::size_t i = (std::size_t(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Grab grab_window(Display* dpy, Window w) {
    XWindowAttributes a;
    Grab g;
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
    return pred();
}

void send_close_request(Display* dpy, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
}

Window find_window(Display* dpy, const std::string& title) {
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent_ret, &kids, &n) && kids) {
        for (unsigned i = 0; i < n && !found; ++i)
            if (title_of(dpy, kids[i]) == title) found = kids[i];
        XFree(kids);
    }
    return found;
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

std::vector<Child> children(Display* dpy, Window w) {
    std::vector<Child> out;
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, w, &root_ret, &parent_ret, &kids, &n) && kids) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, kids[i], &a))
                out.push_back({kids[i], a.x, a.y, a.width, a.height, a.map_state != IsUnmapped});
        }
        XFree(kids);
    }
    return out;
}

}  // namespace testx
