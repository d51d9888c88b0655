// The event pump: X events become reports to the Windows layer. Key presses
// (auto-repeat included) are mapped from keysyms to virtual-key codes; wheel
// buttons 4 and 5 are reported as buttons for the layer to turn into wheel
// messages; exposures are passed on only for the last of a series.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include "drv/driver.h"
#include "x11_internal.h"

namespace drv {
using namespace x11;

int x11::vk_from_keysym(unsigned long keysym) {
    KeySym ks = keysym;
    if (ks >= XK_F1 && ks <= XK_F24) return 0x70 + int(ks - XK_F1);
    if (ks >= XK_a && ks <= XK_z) return 'A' + int(ks - XK_a);
    if (ks >= XK_A && ks <= XK_Z) return 'A' + int(ks - XK_A);
    if (ks >= XK_0 && ks <= XK_9) return '0' + int(ks - XK_0);
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return 0x60 + int(ks - XK_KP_0);
    switch (ks) {
        case XK_Escape: return 0x1B;
        case XK_Return: case XK_KP_Enter: return 0x0D;
        case XK_space: return 0x20;
        case XK_Tab: return 0x09;
        case XK_BackSpace: return 0x08;
        case XK_Prior: case XK_KP_Prior: return 0x21;
        case XK_Next: case XK_KP_Next: return 0x22;
        case XK_End: case XK_KP_End: return 0x23;
        case XK_Home: case XK_KP_Home: return 0x24;
        case XK_Left: case XK_KP_Left: return 0x25;
        case XK_Up: case XK_KP_Up: return 0x26;
        case XK_Right: case XK_KP_Right: return 0x27;
        case XK_Down: case XK_KP_Down: return 0x28;
        case XK_Insert: case XK_KP_Insert: return 0x2D;
        case XK_Delete: case XK_KP_Delete: return 0x2E;
        case XK_Shift_L: case XK_Shift_R: return 0x10;
        case XK_Control_L: case XK_Control_R: return 0x11;
        case XK_Alt_L: case XK_Alt_R: return 0x12;
        case XK_Pause: return 0x13;
        case XK_Caps_Lock: return 0x14;
        case XK_Print: return 0x2C;
        case XK_Super_L: return 0x5B;
        case XK_Super_R: return 0x5C;
        case XK_Menu: return 0x5D;
        case XK_KP_Multiply: return 0x6A;
        case XK_KP_Add: return 0x6B;
        case XK_KP_Separator: return 0x6C;
        case XK_KP_Subtract: return 0x6D;
        case XK_KP_Decimal: return 0x6E;
        case XK_KP_Divide: return 0x6F;
        case XK_KP_Begin: return 0x0C;
        case XK_Num_Lock: return 0x90;
        case XK_Scroll_Lock: return 0x91;
        case XK_ISO_Level3_Shift: return 0xA5;  // AltGr: the right Alt key
        case XK_semicolon: return 0xBA;
        case XK_equal: return 0xBB;
        case XK_comma: return 0xBC;
        case XK_minus: return 0xBD;
        case XK_period: return 0xBE;
        case XK_slash: return 0xBF;
        case XK_grave: return 0xC0;
        case XK_bracketleft: return 0xDB;
        case XK_backslash: return 0xDC;
        case XK_bracketright: return 0xDD;
        case XK_apostrophe: return 0xDE;
        case XK_less: return 0xE2;
        default: return 0;
    }
}

namespace {
// The key's symbol as the keyboard gives it unshifted. Keypad keys give
// their digits while Num Lock is on and Shift is not held (Shift cancels Num
// Lock for the key), else the navigation keys, Shift or not.
KeySym key_symbol(Display* dpy, XKeyEvent& key) {
    KeySym ks = XkbKeycodeToKeysym(dpy, KeyCode(key.keycode), 0, 0);
    if (IsKeypadKey(ks) || (ks >= XK_KP_Home && ks <= XK_KP_Delete)) {
        // Whichever modifier the keyboard has Num Lock on (not always Mod2).
        const unsigned int num_lock = XkbKeysymToModifiers(dpy, XK_Num_Lock);
        unsigned int state = key.state & ~(ShiftMask | LockMask | num_lock);
        if ((key.state & num_lock) && !(key.state & ShiftMask)) state |= num_lock;
        unsigned int mods = 0;
        KeySym effective = NoSymbol;
        if (XkbLookupKeySym(dpy, KeyCode(key.keycode), state, &mods, &effective) && effective != NoSymbol)
            ks = effective;
    }
    return ks;
}

// Every key gives a key-down message; a key without a code of its own gets
// the code that stands for "no mapping".
constexpr int kUnmappedKey = 0xFF;
}  // namespace

// Events already read from the connection: no request and no system call.
bool events_pending() { return XEventsQueued(st().dpy, QueuedAlready) > 0; }

// Every queued event, including those that handling the others brings in
// with their replies.
void pump(Sink& sink, bool read) {
    State& s = st();
    if (XEventsQueued(s.dpy, read ? QueuedAfterReading : QueuedAlready) == 0 && !keep_on_top_due()) return;
    do {
        while (XEventsQueued(s.dpy, QueuedAlready) > 0) {
            XEvent e;
            XNextEvent(s.dpy, &e);
            // What the root's substructure selection reports, about our own
            // windows too, is for the stacking watch alone.
            if (note_root_event(e)) continue;
            switch (e.type) {
                case Expose:
                    if (e.xexpose.count == 0) sink.expose(WindowId(e.xexpose.window));
                    break;
                case KeyPress: {
                    KeySym ks = key_symbol(s.dpy, e.xkey);
                    int vk = vk_from_keysym(ks);
                    if (!vk && ks != NoSymbol) vk = kUnmappedKey;
                    if (vk)
                        sink.key_down(WindowId(e.xkey.window), vk, (e.xkey.state & ShiftMask) != 0,
                                      (e.xkey.state & ControlMask) != 0);
                    break;
                }
                case MotionNotify:
                    sink.pointer_motion(WindowId(e.xmotion.window), e.xmotion.x, e.xmotion.y);
                    break;
                case ButtonPress:
                    sink.button_down(WindowId(e.xbutton.window), int(e.xbutton.button), e.xbutton.x, e.xbutton.y);
                    break;
                case ClientMessage:
                    if (e.xclient.message_type == s.wm_protocols && Atom(e.xclient.data.l[0]) == s.wm_delete_window)
                        sink.close_request(WindowId(e.xclient.window));
                    break;
                case MapNotify: {
                    auto pending = s.states_on_map.find(e.xmap.window);
                    if (pending != s.states_on_map.end()) {
                        for (Atom a : pending->second) send_state(e.xmap.window, true, a);
                        s.states_on_map.erase(pending);
                    }
                    break;
                }
                case ConfigureNotify:
                    sink.resized(WindowId(e.xconfigure.window), e.xconfigure.width, e.xconfigure.height);
                    break;
                case FocusIn:
                case FocusOut:
                    // A grab taken or released by another client moves no
                    // focus: the layer finds ours still holding it.
                    note_focus_event(e.xfocus);
                    sink.focus_changed();
                    break;
                case DestroyNotify:
                    s.states_on_map.erase(e.xdestroywindow.window);
                    s.unmanaged.erase(e.xdestroywindow.window);
                    forget_topmost(e.xdestroywindow.window);
                    sink.destroyed(WindowId(e.xdestroywindow.window));
                    break;
                default:
                    break;
            }
        }
    } while (keep_on_top());
}

bool wait(std::int64_t timeout_us) {
    State& s = st();
    // Also moves into the queue what arrived while waiting for earlier
    // replies: the connection may have nothing left to read for it.
    if (XPending(s.dpy) > 0) return false;
    // A raise held by the rate limit: the loop turns when it may run.
    std::int64_t held = held_raise_us();
    if (held >= 0 && (timeout_us < 0 || held < timeout_us)) timeout_us = held;
    pollfd p{ConnectionNumber(s.dpy), POLLIN, 0};
    timespec limit{};
    if (timeout_us >= 0) {
        limit.tv_sec = time_t(timeout_us / 1000000);
        limit.tv_nsec = long(timeout_us % 1000000) * 1000;
    }
    if (ppoll(&p, 1, timeout_us >= 0 ? &limit : nullptr, nullptr) <= 0) return false;
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace drv
