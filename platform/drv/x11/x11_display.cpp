// Connection to the X server: display, screen facts, atoms and the error trap.
// X errors never end the program: risky calls are trapped, and anything else
// that goes wrong on a foreign or vanished window is ignored. Losing the
// connection itself ends it, through the handler the layer above installs.
#include <X11/Xresource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "drv/driver.h"
#include "x11_internal.h"

namespace drv::x11 {

namespace {
State g_state;
int g_trap_depth = 0;
bool g_trap_error = false;
std::string g_display_name;
void (*g_lost)() = nullptr;

int on_x_error(Display*, XErrorEvent*) {
    if (g_trap_depth > 0) g_trap_error = true;
    return 0;
}

// The connection to the server is gone: the handler of the layer above runs,
// and the process ends with status 1.
[[noreturn]] void connection_lost() {
    static bool once = false;
    if (!once && g_lost) {
        once = true;
        g_lost();
    }
    _exit(1);
}

// True when the server has closed the connection (async-signal-safe).
bool connection_broken() {
    if (!g_state.dpy) return false;
    char byte;
    ssize_t n = recv(ConnectionNumber(g_state.dpy), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Xlib calls this when the connection breaks; it must not return.
int on_io_error(Display*) { connection_lost(); }

// Mesa's GLX and its drivers do not check every reply they wait for: when
// the server goes away in the middle of a call (the GLX set-up above all),
// they can dereference the reply that never came, where Xlib would have
// called the handler above. So while connected, a fault with the connection
// closed is taken for what it is, the lost connection; any other fault goes
// on to the action that was there before.
constexpr int kFaults[2] = {SIGSEGV, SIGBUS};
struct sigaction g_fault_before[2];

void on_fault(int sig, siginfo_t* info, void*) {
    if (connection_broken()) connection_lost();
    for (int i = 0; i < 2; ++i)
        if (kFaults[i] == sig) sigaction(sig, &g_fault_before[i], nullptr);
    // A real fault happens again on return; a signal sent by someone is sent on.
    if (info->si_code <= 0) raise(sig);
}

void watch_faults(bool on) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    for (int i = 0; i < 2; ++i) {
        if (on)
            sigaction(kFaults[i], &sa, &g_fault_before[i]);
        else
            sigaction(kFaults[i], &g_fault_before[i], nullptr);
    }
}

double read_dpi(Display* dpy) {
    XrmInitialize();
    const char* rms = XResourceManagerString(dpy);
    if (!rms) return 96.0;
    XrmDatabase db = XrmGetStringDatabase(rms);
    if (!db) return 96.0;
    double dpi = 96.0;
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        double v = std::atof(value.addr);
        if (v >= 24.0 && v <= 960.0) dpi = v;
    }
    XrmDestroyDatabase(db);
    return dpi;
}
}  // namespace

State& st() { return g_state; }

void begin_trap() {
    if (g_trap_depth++ == 0) {
        XSync(g_state.dpy, False);
        g_trap_error = false;
    }
}

bool end_trap() {
    XSync(g_state.dpy, False);
    bool ok = !g_trap_error;
    if (--g_trap_depth == 0) g_trap_error = false;
    return ok;
}

bool attributes(Window w, XWindowAttributes* a) { return w != 0 && XGetWindowAttributes(g_state.dpy, w, a) != 0; }

unsigned long pixel_of(unsigned char r, unsigned char g, unsigned char b) {
    Visual* v = g_state.visual;
    auto place = [](unsigned long mask, unsigned value) -> unsigned long {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        int bits = 0;
        while ((mask >> (shift + bits)) & 1) ++bits;
        unsigned long scaled = bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits);
        return (scaled << shift) & mask;
    };
    if (v->c_class == TrueColor || v->c_class == DirectColor)
        return place(v->red_mask, r) | place(v->green_mask, g) | place(v->blue_mask, b);
    XColor c{};
    c.red = r * 257;
    c.green = g * 257;
    c.blue = b * 257;
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(g_state.dpy, g_state.colormap, &c)) return c.pixel;
    return (r + g + b) / 3 > 127 ? WhitePixel(g_state.dpy, g_state.screen) : BlackPixel(g_state.dpy, g_state.screen);
}

}  // namespace drv::x11

namespace drv {
using namespace x11;

bool open(std::string* why) {
    State& s = st();
    if (s.dpy) return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        if (why) *why = "no X display: DISPLAY is not set";
        return false;
    }
    // The handlers first: the server can go while the connection is set up.
    g_display_name = name;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_io_error);
    s.dpy = XOpenDisplay(nullptr);
    if (!s.dpy) {
        if (why) *why = std::string("cannot open X display \"") + name + "\"";
        return false;
    }
    watch_faults(true);
    s.screen = DefaultScreen(s.dpy);
    s.root = RootWindow(s.dpy, s.screen);
    s.visual = DefaultVisual(s.dpy, s.screen);
    s.depth = DefaultDepth(s.dpy, s.screen);
    s.colormap = DefaultColormap(s.dpy, s.screen);
    s.gc = XCreateGC(s.dpy, s.root, 0, nullptr);
    s.dpi = read_dpi(s.dpy);
    auto atom = [&](const char* n) { return XInternAtom(s.dpy, n, False); };
    s.wm_protocols = atom("WM_PROTOCOLS");
    s.wm_delete_window = atom("WM_DELETE_WINDOW");
    s.net_wm_name = atom("_NET_WM_NAME");
    s.utf8_string = atom("UTF8_STRING");
    s.net_wm_state = atom("_NET_WM_STATE");
    s.net_wm_state_above = atom("_NET_WM_STATE_ABOVE");
    s.net_wm_state_fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
    s.net_wm_state_skip_taskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    s.net_wm_state_skip_pager = atom("_NET_WM_STATE_SKIP_PAGER");
    s.motif_wm_hints = atom("_MOTIF_WM_HINTS");
    s.net_wm_icon = atom("_NET_WM_ICON");
    s.net_active_window = atom("_NET_ACTIVE_WINDOW");
    s.net_wm_window_type = atom("_NET_WM_WINDOW_TYPE");
    s.net_wm_window_type_normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    s.net_wm_window_type_dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    s.wm_state = atom("WM_STATE");

    // An invisible cursor: a 1x1 bitmap whose mask is clear.
    static const char empty[1] = {0};
    Pixmap pm = XCreateBitmapFromData(s.dpy, s.root, empty, 1, 1);
    XColor black{};
    s.blank_cursor = XCreatePixmapCursor(s.dpy, pm, pm, &black, &black, 0, 0);
    XFreePixmap(s.dpy, pm);
    return true;
}

void close() {
    State& s = st();
    if (!s.dpy) return;
    release_gl();
    release_fonts();
    if (s.blank_cursor) XFreeCursor(s.dpy, s.blank_cursor);
    if (s.gc) XFreeGC(s.dpy, s.gc);
    XCloseDisplay(s.dpy);
    watch_faults(false);
    s = State{};
}

const std::string& display_name() { return g_display_name; }

void on_connection_lost(void (*handler)()) { g_lost = handler; }

int screen_width() { return st().dpy ? DisplayWidth(st().dpy, st().screen) : 0; }
int screen_height() { return st().dpy ? DisplayHeight(st().dpy, st().screen) : 0; }
double dpi() { return st().dpi; }
void flush() {
    if (st().dpy) XFlush(st().dpy);
}

}  // namespace drv
