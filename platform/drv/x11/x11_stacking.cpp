// Topmost windows that stay on top. An unmanaged (override-redirect) window
// asked to stay above all others has no window manager to keep it there, and
// X has no layer above such windows: a window mapped or raised later lies
// over it. So while one is mapped the root's substructure events are watched;
// a map, restack or circulation among the root's children marks the stacking
// to be looked at, and when a window that counts lies above ours, ours go
// again just above the highest such window. A window counts when it is
// mapped and covers something: an InputOnly window never does. Windows that
// take the keyboard are no concern here: the viewer ends on them.
//
// Two topmost windows do not fight. While another client holds the keyboard
// grab (a screen locker), learned from the focus events' modes, ours are not
// raised at all (a grab moves no focus: the viewer runs on under it); once
// the grab ends the stacking is looked at again. A window that covers ours
// again right after ours went over it, twice in a row, keeps itself on top:
// it is left above for as long as it stays mapped. Ours, going over a window
// that comes later, stop just above it, so below such a window unless the
// newcomer lies higher still.
//
// Raises are paced (a burst of three, then four a second) so that another
// client that keeps itself on top cannot make the two, or the server, spin;
// a held raise runs once the pace allows, the event wait shortening its
// timeout for it. Nothing is asked of the server while the root's children
// stay as they are: a move or resize that leaves a child on the sibling it
// lay on (ConfigureNotify's `above`) is no restack.
#include <algorithm>

#include "x11_internal.h"

namespace drv::x11 {

namespace {
using clock_type = std::chrono::steady_clock;
constexpr auto kRaiseInterval = std::chrono::milliseconds(250);
constexpr int kRaiseBurst = 3;
// A window that covers ours again this soon after ours went over it answers
// the raise; one that has answered this many raises in a row is left above.
constexpr auto kAnswerTime = std::chrono::seconds(1);
constexpr int kFightsTolerated = 2;

// The earliest moment the next raise may run.
clock_type::time_point free_at(const Stacking& k) { return k.paced - (kRaiseBurst - 1) * kRaiseInterval; }

bool watched(const Stacking& k, Window w) { return k.topmost.count(w) && k.mapped.count(w); }

// Asks once about a child of the root that its events have not told of: a
// window already gone is unmapped and covers nothing.
void ask(Stacking& k, Window w) {
    XWindowAttributes a;
    bool exists = attributes(w, &a);
    k.root_mapped.emplace(w, exists && a.map_state != IsUnmapped);
    k.input_only.emplace(w, !exists || a.c_class == InputOnly);
}

// Whether the root's child is mapped: from its events, else asked once.
bool mapped_child(Window w) {
    Stacking& k = st().stacking;
    if (!k.root_mapped.count(w)) ask(k, w);
    return k.root_mapped[w];
}

// Whether the root's child covers anything (is not InputOnly): asked once.
bool covers_anything(Window w) {
    Stacking& k = st().stacking;
    if (!k.input_only.count(w)) ask(k, w);
    return !k.input_only[w];
}

// What lay on any of these windows lies on another one now.
void unsettle(Stacking& k, std::initializer_list<Window> under) {
    for (auto it = k.lies_on.begin(); it != k.lies_on.end();)
        it = std::find(under.begin(), under.end(), it->second) != under.end() ? k.lies_on.erase(it) : std::next(it);
}

// A child that no longer shows: no longer left above, its fights forgotten.
void forget_shown(Stacking& k, Window w) {
    k.tolerated.erase(w);
    k.fights.erase(w);
    k.raised_over.erase(w);
}

// A window that is no child of the root any more.
void forget_child(Stacking& k, Window w) {
    forget_shown(k, w);
    k.root_mapped.erase(w);
    k.input_only.erase(w);
    k.lies_on.erase(w);
    unsettle(k, {w});
}

struct Look {
    std::vector<Window> ours;  // our watched windows, bottom first
    std::vector<Window> over;  // the windows that count above the highest of them, bottom first
};

// Our watched windows and what lies above them that counts: mapped, covering
// something and not left above.
Look look() {
    State& s = st();
    Stacking& k = s.stacking;
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(s.dpy, s.root, &root_ret, &parent_ret, &kids, &n) || !kids) return {};
    std::vector<Window> children(kids, kids + n);
    XFree(kids);
    Look l;
    std::size_t highest = children.size();
    for (std::size_t i = 0; i < children.size(); ++i)
        if (watched(k, children[i])) {
            l.ours.push_back(children[i]);
            highest = i;
        }
    if (l.ours.empty()) return {};
    for (std::size_t i = highest + 1; i < children.size(); ++i) {
        Window w = children[i];
        if (!k.tolerated.count(w) && mapped_child(w) && covers_anything(w)) l.over.push_back(w);
    }
    return l;
}

// Counts the raises that each covering window has answered by covering ours
// again at once; one that keeps doing so is left above and dropped from over.
void note_fights(std::vector<Window>& over, clock_type::time_point now) {
    Stacking& k = st().stacking;
    const bool soon = now - k.raised_at < kAnswerTime;
    std::vector<Window> rest;
    for (Window w : over) {
        int& fights = k.fights[w];
        fights = soon && k.raised_over.count(w) ? fights + 1 : 0;
        if (fights < kFightsTolerated) {
            rest.push_back(w);
        } else {
            k.tolerated.insert(w);
            k.fights.erase(w);
        }
    }
    over.swap(rest);
}
}  // namespace

void update_stacking_watch() {
    State& s = st();
    Stacking& k = s.stacking;
    bool want = std::any_of(k.topmost.begin(), k.topmost.end(), [&](Window w) { return k.mapped.count(w) > 0; });
    if (want == k.watching) return;
    k.watching = want;
    XSelectInput(s.dpy, s.root, want ? SubstructureNotifyMask : NoEventMask);
    k.check = want;
    k.held = false;
    // Unwatched, the root's children change unseen.
    k.root_mapped.clear();
    k.input_only.clear();
    k.lies_on.clear();
    k.raised_over.clear();
    k.fights.clear();
    k.tolerated.clear();
}

void forget_topmost(Window w) {
    Stacking& k = st().stacking;
    k.topmost.erase(w);
    k.mapped.erase(w);
    update_stacking_watch();
}

bool note_root_event(const XEvent& e) {
    Stacking& k = st().stacking;
    switch (e.type) {
        case CreateNotify:
            k.root_mapped[e.xcreatewindow.window] = false;
            return true;
        case MapNotify:
            if (e.xmap.event == e.xmap.window) return false;
            k.root_mapped[e.xmap.window] = true;
            k.check = true;
            return true;
        case UnmapNotify:
            if (e.xunmap.event == e.xunmap.window) return false;
            k.root_mapped[e.xunmap.window] = false;
            forget_shown(k, e.xunmap.window);
            return true;
        case DestroyNotify:
            if (e.xdestroywindow.event == e.xdestroywindow.window) return false;
            forget_child(k, e.xdestroywindow.window);
            return true;
        case ReparentNotify:
            if (e.xreparent.event == e.xreparent.window) return false;
            // Into the root it comes on top; out of it, it is no child to know.
            forget_child(k, e.xreparent.window);
            if (e.xreparent.parent == e.xreparent.event) k.check = true;
            return true;
        case ConfigureNotify: {
            const XConfigureEvent& c = e.xconfigure;
            if (c.event == c.window) return false;
            // Still on the sibling it lay on: a move or resize, no restack.
            auto on = k.lies_on.find(c.window);
            if (on != k.lies_on.end() && on->second == c.above) return true;
            // What lay on the window, and on its new sibling, lies elsewhere now.
            unsettle(k, {c.window, c.above});
            k.lies_on[c.window] = c.above;
            // An unmapped window covers nothing wherever it lies; its map is looked at.
            auto known = k.root_mapped.find(c.window);
            if (known == k.root_mapped.end() || known->second) k.check = true;
            return true;
        }
        case CirculateNotify: {
            const XCirculateEvent& c = e.xcirculate;
            if (c.event == c.window) return false;
            k.lies_on.erase(c.window);
            if (c.place == PlaceOnBottom) {
                unsettle(k, {c.window, 0});
                k.lies_on[c.window] = 0;
            } else {
                unsettle(k, {c.window});
            }
            k.check = true;
            return true;
        }
        case GravityNotify:
            return e.xgravity.event != e.xgravity.window;
        default:
            return false;
    }
}

void note_focus_event(const XFocusChangeEvent& e) {
    Stacking& k = st().stacking;
    bool grabbed = e.mode == NotifyGrab || e.mode == NotifyWhileGrabbed;
    // What was mapped or raised during the grab is looked at once it ends.
    if (k.grabbed && !grabbed) k.check = true;
    k.grabbed = grabbed;
}

bool keep_on_top_due() {
    const Stacking& k = st().stacking;
    if (!k.watching || k.grabbed) return false;
    if (k.held) return clock_type::now() >= free_at(k);
    return k.check;
}

bool keep_on_top() {
    State& s = st();
    Stacking& k = s.stacking;
    if (!k.watching || k.grabbed || !(k.check || k.held)) return false;
    auto now = clock_type::now();
    // While a raise is held the stacking is looked at again when it is due.
    if (k.held && now < free_at(k)) return false;
    k.check = false;
    k.held = false;
    Look l = look();
    if (l.over.empty()) return true;
    now = clock_type::now();
    if (now < free_at(k)) {
        k.held = true;
        return true;
    }
    note_fights(l.over, now);
    if (l.over.empty()) return true;
    // Just above the highest window that counts: what lies above that (windows
    // left above, windows that cover nothing) stays where it is. Ours keep
    // their order, the highest placed first.
    XWindowChanges above{};
    above.sibling = l.over.back();
    above.stack_mode = Above;
    for (auto w = l.ours.rbegin(); w != l.ours.rend(); ++w) XConfigureWindow(s.dpy, *w, CWSibling | CWStackMode, &above);
    k.raised_over.clear();
    k.raised_over.insert(l.over.begin(), l.over.end());
    k.raised_at = now;
    k.paced = std::max(k.paced, now) + kRaiseInterval;
    return true;
}

std::int64_t held_raise_us() {
    const Stacking& k = st().stacking;
    if (!k.watching || !k.held || k.grabbed) return -1;
    auto left = free_at(k) - clock_type::now();
    if (left <= clock_type::duration::zero()) return 0;
    // Rounded up: a wait that ends earlier would find the raise still held.
    return std::chrono::ceil<std::chrono::microseconds>(left).count();
}

}  // namespace drv::x11
