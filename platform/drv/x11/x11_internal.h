// Shared state of the X11 driver. Only this directory includes Xlib.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace drv::x11 {

// Keeping unmanaged topmost windows above every other (x11_stacking.cpp).
struct Stacking {
    std::set<Window> topmost;  // unmanaged windows asked to stay above all others
    std::set<Window> mapped;   // unmanaged windows this program has mapped
    bool watching = false;     // SubstructureNotify selected on the root
    bool check = false;        // the root's stacking may have changed since the last look
    bool held = false;         // a raise waits for the rate limit
    bool grabbed = false;      // another client holds the keyboard grab
    // The rate limit's clock: raises may run ahead of it by a short burst.
    std::chrono::steady_clock::time_point paced{};
    // Children of the root seen so far, and whether each is mapped; kept up
    // to date by the root's substructure events while watching.
    std::map<Window, bool> root_mapped;
    // Children of the root asked about so far, and whether each is InputOnly.
    std::map<Window, bool> input_only;
    // The sibling each child of the root lies on (0: none, at the bottom),
    // as its last ConfigureNotify told; dropped when that may no longer hold.
    std::map<Window, Window> lies_on;
    // The windows ours went over at the last raise, and when.
    std::set<Window> raised_over;
    std::chrono::steady_clock::time_point raised_at{};
    // How many times in a row each window covered ours again right after ours
    // went over it; and the windows that keep themselves on top, left above.
    std::map<Window, int> fights;
    std::set<Window> tolerated;
};

struct State {
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    Cursor blank_cursor = 0;
    double dpi = 96.0;
    // States added to top-level windows before they were mapped: asked for
    // again once they are, in case a window manager overwrote them.
    std::map<Window, std::vector<Atom>> states_on_map;
    // Full-screen top-level windows: override-redirect, so no window manager
    // places, stacks or focuses them; this driver does.
    std::set<Window> unmanaged;
    Stacking stacking;
    Atom wm_protocols, wm_delete_window, net_wm_name, utf8_string, net_wm_state, net_wm_state_above,
        net_wm_state_fullscreen, net_wm_state_skip_taskbar, net_wm_state_skip_pager, motif_wm_hints,
        net_wm_icon, net_active_window, net_wm_window_type, net_wm_window_type_normal, net_wm_window_type_dialog, wm_state;
};

State& st();

void begin_trap();
bool end_trap();  // syncs; true when no error came

// Runs f with X errors trapped: returns false when the server reported one.
// Only for requests whose success matters and that report no status of their
// own; every other error is ignored by the program's error handler.
template <class F>
bool trapped(F&& f) {
    begin_trap();
    f();
    return end_trap();
}

// A window's attributes; false for a window that does not exist (any client's).
bool attributes(Window w, XWindowAttributes* a);

unsigned long pixel_of(unsigned char r, unsigned char g, unsigned char b);

// The virtual-key code for a key symbol; 0 for a symbol without one.
int vk_from_keysym(unsigned long keysym);

// Asks the window manager (through the root) to add or remove a state.
void send_state(Window w, bool add, Atom a, Atom b = 0);

// The stacking watch: to be called whenever a window becomes or stops being
// topmost, mapped, unmanaged or alive; selects the root's substructure
// events while an unmanaged topmost window is mapped.
void update_stacking_watch();
// A window that is gone or no longer unmanaged: no longer kept on top.
void forget_topmost(Window w);
// A structure event reported through the root's substructure selection (the
// event's window is not the one it is about): noted for the stacking watch
// and for nothing else. False for every other event.
bool note_root_event(const XEvent& e);
// A focus event on one of our top-level windows: its mode tells whether
// another client holds the keyboard grab (a screen locker, say), during
// which ours are not raised.
void note_focus_event(const XFocusChangeEvent& e);
// True when keep_on_top has work now (reads the clock only while a raise is held).
bool keep_on_top_due();
// Looks at the root's stacking if it may have changed, and raises the
// topmost windows when another window that counts lies above them, as far
// as the rate limit allows. True when it made a round trip (events may have
// been read meanwhile).
bool keep_on_top();
// Microseconds until a held raise may run; -1 when none is held.
std::int64_t held_raise_us();

// Release what the GLX and drawing parts keep on the connection.
void release_gl();
void release_fonts();

}  // namespace drv::x11
