// Windows on X11: creation, titles, the search of every top-level by title,
// reparenting, focus and the pointer. Full-screen windows are
// override-redirect: the driver maps them raised over the whole root, every
// monitor, and gives them the input focus itself, under any window manager
// or none. Other top-level windows are left to the manager, asked through
// EWMH state to keep them above others or out of the task bar.
#include <vector>

#include "drv/driver.h"
#include "x11_internal.h"

namespace drv::x11 {
void send_state(Window w, bool add, Atom a, Atom b) {
    State& s = st();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = s.net_wm_state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;
    e.xclient.data.l[1] = long(a);
    e.xclient.data.l[2] = long(b);
    e.xclient.data.l[3] = 1;
    XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace drv::x11

namespace drv {
using namespace x11;

namespace {
// Key presses are taken on top-level windows only: inside them they reach the
// program whichever child lies under the pointer, and a child that has been
// moved into another program's window leaves that program its keys.
constexpr long kChildEventMask = ExposureMask | PointerMotionMask | ButtonPressMask | StructureNotifyMask;
constexpr long kTopLevelEventMask = kChildEventMask | KeyPressMask | FocusChangeMask;

struct MotifHints {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
};

bool is_viewable(Window w) {
    XWindowAttributes a;
    return attributes(w, &a) && a.map_state == IsViewable;
}

std::vector<Atom> read_state(Window w) {
    State& s = st();
    std::vector<Atom> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.dpy, w, s.net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        if (format == 32)
            for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<Atom*>(data)[i]);
        XFree(data);
    }
    return out;
}

void write_state(Window w, const std::vector<Atom>& atoms) {
    State& s = st();
    XChangeProperty(s.dpy, w, s.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

void add_state(Window w, Atom a) {
    // Before mapping the property is read by the window manager; afterwards
    // the request goes to the root as a client message. A manager that has
    // not yet taken the window over may overwrite the property, so the
    // request is sent again once it maps the window.
    auto atoms = read_state(w);
    bool present = false;
    for (Atom x : atoms) present = present || x == a;
    if (!present) {
        atoms.push_back(a);
        write_state(w, atoms);
    }
    if (is_viewable(w))
        send_state(w, true, a);
    else
        st().states_on_map[w].push_back(a);
}

// A text property of a window, as stored (UTF-8 or Latin-1 bytes alike).
std::string text_property(Window w, Atom property) {
    State& s = st();
    std::string text;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.dpy, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (format == 8) text.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return text;
}

bool has_wm_state(Window w) {
    State& s = st();
    Atom type = 0;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(s.dpy, w, s.wm_state, 0, 2, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return type != 0;
}

std::vector<Window> children_of(Window w) {
    std::vector<Window> out;
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(st().dpy, w, &root_ret, &parent_ret, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

// The client window, with WM_STATE and satisfying pred, that a window
// manager's frame holds one or two levels down; 0 for none.
template <class Pred>
Window client_in_frame(Window frame, Pred pred) {
    for (Window c : children_of(frame)) {
        if (has_wm_state(c) && pred(c)) return c;
        for (Window cc : children_of(c))
            if (has_wm_state(cc) && pred(cc)) return cc;
    }
    return 0;
}
}  // namespace

WindowId create_window(WindowId parent, int x, int y, int w, int h, Rgb bg) {
    State& s = st();
    XSetWindowAttributes a{};
    a.background_pixel = pixel_of(bg.r, bg.g, bg.b);
    a.event_mask = parent ? kChildEventMask : kTopLevelEventMask;
    a.colormap = s.colormap;
    a.bit_gravity = NorthWestGravity;
    Window p = parent ? Window(parent) : s.root;
    Window win = XCreateWindow(s.dpy, p, x, y, unsigned(w > 0 ? w : 1), unsigned(h > 0 ? h : 1), 0, s.depth,
                               InputOutput, s.visual, CWBackPixel | CWEventMask | CWColormap | CWBitGravity, &a);
    if (!parent) {
        XSetWMProtocols(s.dpy, win, &s.wm_delete_window, 1);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XSetWMHints(s.dpy, win, &hints);
        XClassHint cls{const_cast<char*>("orvandel"), const_cast<char*>("Orvandel")};
        XSetClassHint(s.dpy, win, &cls);
        XChangeProperty(s.dpy, win, s.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&s.net_wm_window_type_normal), 1);
    }
    return WindowId(win);
}

void destroy_window(WindowId w) {
    State& s = st();
    forget_topmost(w);
    XDestroyWindow(s.dpy, w);
}

void set_title(WindowId w, const std::string& utf8) {
    State& s = st();
    XChangeProperty(s.dpy, w, s.net_wm_name, s.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
    // WM_NAME as well, for clients that only read the old property: STRING
    // when the text fits Latin-1, else compound text.
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty tp{};
    if (Xutf8TextListToTextProperty(s.dpy, list, 1, XStdICCTextStyle, &tp) >= Success) {
        XSetWMName(s.dpy, w, &tp);
        XFree(tp.value);
    }
}

void set_style(WindowId w, const TopLevelStyle& style, int w_px, int h_px) {
    State& s = st();
    MotifHints mh{};
    mh.flags = 1 | 2;  // functions and decorations
    if (style.borderless) {
        mh.functions = 1;  // all
        mh.decorations = 0;
    } else if (style.close_box_only) {
        mh.functions = 4 | 32;  // move, close
        mh.decorations = 2 | 8 | 16;  // border, title, menu
    } else {
        mh.functions = 1;
        mh.decorations = 1;
    }
    XChangeProperty(s.dpy, w, s.motif_wm_hints, s.motif_wm_hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&mh), 5);
    XSizeHints sh{};
    if (style.fixed_size) {
        sh.flags |= PMinSize | PMaxSize;
        sh.min_width = sh.max_width = w_px;
        sh.min_height = sh.max_height = h_px;
    }
    // The program's own place: managers keep it (xfwm4, openbox, IceWM and
    // others), moving the window only to keep it on a monitor they know of.
    // xfwm4 knows the monitors through GTK, which leaves out a RandR monitor
    // that has no output: a window placed there is pulled onto one that has,
    // and a user-given place, or asking again once managed, changes nothing.
    if (style.centred) sh.flags |= PPosition;
    // A manager puts its frame's top-left corner at the window's place, so a
    // window against the right or bottom edge would have its frame, and part
    // of itself, pushed off the screen: with the edge's gravity the frame's
    // edge goes where the window's would have been.
    if (style.at_right_edge || style.at_bottom_edge) {
        sh.flags |= PWinGravity;
        sh.win_gravity = !style.at_right_edge   ? SouthWestGravity
                         : style.at_bottom_edge ? SouthEastGravity
                                                : NorthEastGravity;
    }
    if (style.fullscreen) {
        sh.flags |= USPosition | USSize;
        sh.x = 0;
        sh.y = 0;
        sh.width = w_px;
        sh.height = h_px;
    }
    XSetWMNormalHints(s.dpy, w, &sh);
    // Window managers' full-screen state covers one monitor, and some keep
    // their taskbar above it; a window that no manager handles covers what it
    // is given, the whole root.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = style.fullscreen;
    XChangeWindowAttributes(s.dpy, w, CWOverrideRedirect, &attributes);
    if (style.fullscreen) {
        s.unmanaged.insert(w);
    } else {
        s.unmanaged.erase(w);
        forget_topmost(w);
    }
    // A window with only a close box is a dialog: managers give it no
    // minimise or maximise button.
    Atom type = style.close_box_only ? s.net_wm_window_type_dialog : s.net_wm_window_type_normal;
    XChangeProperty(s.dpy, w, s.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    // The style's states replace the earlier style's; being kept above
    // others is no matter of style and stays.
    std::vector<Atom> atoms;
    for (Atom a : read_state(w))
        if (a == s.net_wm_state_above) atoms.push_back(a);
    if (style.fullscreen) atoms.push_back(s.net_wm_state_fullscreen);
    if (style.skip_taskbar) {
        atoms.push_back(s.net_wm_state_skip_taskbar);
        atoms.push_back(s.net_wm_state_skip_pager);
    }
    write_state(w, atoms);
}

void set_icon(WindowId w, int width, int height, const std::vector<std::uint8_t>& rgb) {
    State& s = st();
    if (width <= 0 || height <= 0 || rgb.size() < std::size_t(width) * height * 3) return;
    std::vector<unsigned long> data;
    data.reserve(2 + std::size_t(width) * height);
    data.push_back(static_cast<unsigned long>(width));
    data.push_back(static_cast<unsigned long>(height));
    for (int i = 0; i < width * height; ++i)
        data.push_back(0xFF000000ul | (unsigned long)rgb[i * 3] << 16 | (unsigned long)rgb[i * 3 + 1] << 8 |
                       rgb[i * 3 + 2]);
    XChangeProperty(s.dpy, w, s.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
}

void set_background(WindowId w, Rgb bg) { XSetWindowBackground(st().dpy, w, pixel_of(bg.r, bg.g, bg.b)); }

void map(WindowId w) {
    State& s = st();
    // Nothing else stacks an unmanaged window: it goes on top of every window
    // made since it was, panels included.
    if (s.unmanaged.count(w)) {
        XMapRaised(s.dpy, w);
        s.stacking.mapped.insert(w);
        update_stacking_watch();
    } else {
        XMapWindow(s.dpy, w);
    }
}
void unmap(WindowId w) {
    State& s = st();
    s.stacking.mapped.erase(w);
    update_stacking_watch();
    XUnmapWindow(s.dpy, w);
}

void move_resize(WindowId w, int x, int y, int width, int height) {
    XMoveResizeWindow(st().dpy, w, x, y, unsigned(width > 0 ? width : 1), unsigned(height > 0 ? height : 1));
}

void raise_topmost(WindowId w) {
    State& s = st();
    if (s.unmanaged.count(w)) {
        // No manager keeps it above the windows that come later: the driver does.
        s.stacking.topmost.insert(w);
        update_stacking_watch();
    } else {
        add_state(w, s.net_wm_state_above);
    }
    XRaiseWindow(s.dpy, w);
}

bool reparent(WindowId child, WindowId new_parent, int x, int y) {
    State& s = st();
    return trapped([&] { XReparentWindow(s.dpy, child, new_parent ? Window(new_parent) : s.root, x, y); });
}

bool exists(WindowId w) {
    XWindowAttributes a;
    return attributes(w, &a);
}

bool client_size(WindowId w, int* width, int* height) {
    XWindowAttributes a;
    if (!attributes(w, &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

namespace {
// Window titles compare as Windows compares them: letters in either case.
bool same_title(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Either of the window's title properties bears the title.
bool titled(Window w, const std::string& title) {
    State& s = st();
    return same_title(text_property(w, s.net_wm_name), title) || same_title(text_property(w, XA_WM_NAME), title);
}
}  // namespace

WindowId find_top_level(const std::string& title) {
    State& s = st();
    WindowId found = 0;
    trapped([&] {
        for (Window top : children_of(s.root)) {
            if (titled(top, title)) {
                found = WindowId(top);
                return;
            }
            if (has_wm_state(top)) continue;
            if (Window c = client_in_frame(top, [&](Window w) { return titled(w, title); })) {
                found = WindowId(c);
                return;
            }
        }
    });
    return found;
}

WindowId input_focus() {
    WindowId w = focus_holder();
    return w == kPointerRoot ? 0 : w;
}

namespace {
// Asks the window manager to make a window it manages the active one; the
// source is 1 for the window's own program, 2 for a pager acting on the
// user's behalf (which managers honour without a time stamp of the user's).
void request_activation(Window w, long source) {
    State& s = st();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = s.net_active_window;
    e.xclient.format = 32;
    e.xclient.data.l[0] = source;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// The managed client window that w is, lies in, or (for a frame) holds; 0
// when no manager handles it.
Window managed_client_of(Window w) {
    State& s = st();
    Window top = w;
    for (Window at = w; at && at != s.root;) {
        if (has_wm_state(at)) return at;
        top = at;
        Window root_ret, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(s.dpy, at, &root_ret, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        at = parent;
    }
    return top == s.root ? 0 : client_in_frame(top, [](Window) { return true; });
}
}  // namespace

void set_input_focus(WindowId w) {
    State& s = st();
    // Fails harmlessly while a window manager has not yet mapped the window;
    // the request below then does the work. An unmanaged window is viewable
    // once its map request is through, and no manager would hear the request.
    XSetInputFocus(s.dpy, w, RevertToPointerRoot, CurrentTime);
    if (!s.unmanaged.count(w)) request_activation(w, 1);
}

WindowId focus_holder() {
    Window w = 0;
    int revert;
    XGetInputFocus(st().dpy, &w, &revert);
    return w == PointerRoot ? kPointerRoot : WindowId(w);
}

void give_focus_back(WindowId to) {
    State& s = st();
    if (to == kPointerRoot) {
        XSetInputFocus(s.dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    } else if (to && is_viewable(to)) {
        // The focus itself, for managers that still take the window for the
        // active one (and so would ignore a request to activate it), and for
        // no manager; the request, for managers that lost track of it.
        XSetInputFocus(s.dpy, to, RevertToPointerRoot, CurrentTime);
        if (Window client = managed_client_of(to)) request_activation(client, 2);
    }
    XFlush(s.dpy);
}

void clear_area(WindowId w) { XClearArea(st().dpy, w, 0, 0, 0, 0, True); }

void set_cursor_hidden(WindowId top_level, bool hidden) {
    State& s = st();
    if (hidden)
        XDefineCursor(s.dpy, top_level, s.blank_cursor);
    else
        XUndefineCursor(s.dpy, top_level);
    XFlush(s.dpy);
}

bool pointer_position(int* x, int* y) {
    State& s = st();
    Window r, c;
    int wx, wy;
    unsigned mask;
    return XQueryPointer(s.dpy, s.root, &r, &c, x, y, &wx, &wy, &mask) != 0;
}

void warp_pointer(int x, int y) {
    State& s = st();
    XWarpPointer(s.dpy, None, s.root, 0, 0, 0, 0, x, y);
    XFlush(s.dpy);
}

}  // namespace drv
