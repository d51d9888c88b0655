// Topmost windows that stay on top. An unmanaged (override-redirect) window
// asked to stay above all others has no window manager to keep it there, and
// X has no layer above such windows: a window mapped or raised later lies
// over it. So while one is mapped the root's substructure events are watched;
// a map, restack or circulation among the root's children marks the stacking
// to be looked at, and when a viewable window lies above ours, ours is raised
// again. Windows that take the keyboard are no concern here: the viewer ends
// on them. Raises are paced (a burst of three, then four a second) so that
// another client that keeps itself on top cannot make the two, or the
// server, spin; a held raise runs once the pace allows, the event wait
// shortening its timeout for it. Nothing is asked of the server while the
// root's children stay as they are.
#include <algorithm>

#include "x11_internal.h"

namespace drv::x11 {

namespace {
using clock_type = std::chrono::steady_clock;
constexpr auto kRaiseInterval = std::chrono::milliseconds(250);
constexpr int kRaiseBurst = 3;

// The earliest moment the next raise may run.
clock_type::time_point free_at(const Stacking& k) { return k.paced - (kRaiseBurst - 1) * kRaiseInterval; }

bool watched(const Stacking& k, Window w) { return k.topmost.count(w) && k.mapped.count(w); }

// Whether the root's child is mapped: from its events, else asked once.
bool mapped_child(Window w) {
    Stacking& k = st().stacking;
    auto known = k.root_mapped.find(w);
    if (known != k.root_mapped.end()) return known->second;
    XWindowAttributes a;
    bool mapped = attributes(w, &a) && a.map_state != IsUnmapped;
    k.root_mapped[w] = mapped;
    return mapped;
}

// Our watched windows in stacking order, bottom first; empty when another
// mapped window lies above the highest of them.
std::vector<Window> covered_windows() {
    State& s = st();
    Window root_ret, parent_ret, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(s.dpy, s.root, &root_ret, &parent_ret, &kids, &n) || !kids) return {};
    std::vector<Window> children(kids, kids + n);
    XFree(kids);
    std::vector<Window> ours;
    std::size_t highest = children.size();
    for (std::size_t i = 0; i < children.size(); ++i)
        if (watched(s.stacking, children[i])) {
            ours.push_back(children[i]);
            highest = i;
        }
    if (ours.empty()) return {};
    for (std::size_t i = children.size(); i-- > highest + 1;)
        if (mapped_child(children[i])) return ours;
    return {};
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
    k.root_mapped.clear();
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
            return true;
        case DestroyNotify:
            if (e.xdestroywindow.event == e.xdestroywindow.window) return false;
            k.root_mapped.erase(e.xdestroywindow.window);
            return true;
        case ReparentNotify:
            if (e.xreparent.event == e.xreparent.window) return false;
            // Into the root it comes on top; out of it, it is no child to know.
            k.root_mapped.erase(e.xreparent.window);
            if (e.xreparent.parent == e.xreparent.event) k.check = true;
            return true;
        case ConfigureNotify: {
            if (e.xconfigure.event == e.xconfigure.window) return false;
            // An unmapped window covers nothing wherever it lies; its map is looked at.
            auto known = k.root_mapped.find(e.xconfigure.window);
            if (known == k.root_mapped.end() || known->second) k.check = true;
            return true;
        }
        case CirculateNotify:
            if (e.xcirculate.event == e.xcirculate.window) return false;
            k.check = true;
            return true;
        case GravityNotify:
            return e.xgravity.event != e.xgravity.window;
        default:
            return false;
    }
}

bool keep_on_top_due() {
    const Stacking& k = st().stacking;
    if (!k.watching) return false;
    if (k.held) return clock_type::now() >= free_at(k);
    return k.check;
}

bool keep_on_top() {
    State& s = st();
    Stacking& k = s.stacking;
    if (!k.watching || !(k.check || k.held)) return false;
    auto now = clock_type::now();
    // While a raise is held the stacking is looked at again when it is due.
    if (k.held && now < free_at(k)) return false;
    k.check = false;
    k.held = false;
    std::vector<Window> ours = covered_windows();
    if (ours.empty()) return true;
    now = clock_type::now();
    if (now < free_at(k)) {
        k.held = true;
        return true;
    }
    for (Window w : ours) XRaiseWindow(s.dpy, w);
    k.paced = std::max(k.paced, now) + kRaiseInterval;
    return true;
}

std::int64_t held_raise_us() {
    const Stacking& k = st().stacking;
    if (!k.watching || !k.held) return -1;
    auto left = free_at(k) - clock_type::now();
    if (left <= clock_type::duration::zero()) return 0;
    // Rounded up: a wait that ends earlier would find the raise still held.
    return std::chrono::ceil<std::chrono::microseconds>(left).count();
}

}  // namespace drv::x11
