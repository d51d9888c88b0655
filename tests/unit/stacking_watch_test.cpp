// The stacking watch's reading of the root's substructure events: a move or
// resize that leaves a child on the sibling it lay on asks for no look at the
// stacking, and a restack always does, also when the child comes back onto
// the sibling it was last seen on after other windows moved around it.
#include <gtest/gtest.h>

#include <vector>

#include "drv/x11/x11_internal.h"

namespace {

using drv::x11::note_root_event;
using drv::x11::st;

constexpr Window kRoot = 1, A = 0x100, B = 0x101, X = 0x102, Y = 0x103, Z = 0x104;

XEvent event(int type, Window w) {
    XEvent e{};
    e.type = type;
    e.xany.window = kRoot;  // the window selected on: the root
    switch (type) {
        case CreateNotify: e.xcreatewindow.window = w; break;
        case MapNotify: e.xmap.window = w; break;
        case UnmapNotify: e.xunmap.window = w; break;
        case DestroyNotify: e.xdestroywindow.window = w; break;
        default: break;
    }
    return e;
}
XEvent created(Window w) { return event(CreateNotify, w); }
XEvent mapped(Window w) { return event(MapNotify, w); }
XEvent destroyed(Window w) { return event(DestroyNotify, w); }
XEvent configured(Window w, Window above) {
    XEvent e = event(ConfigureNotify, w);
    e.xconfigure.event = kRoot;
    e.xconfigure.window = w;
    e.xconfigure.above = above;
    e.xconfigure.width = e.xconfigure.height = 100;
    return e;
}
XEvent circulated(Window w, int place) {
    XEvent e = event(CirculateNotify, w);
    e.xcirculate.event = kRoot;
    e.xcirculate.window = w;
    e.xcirculate.place = place;
    return e;
}

TEST(StackingWatch, LooksAtTheStackingOnlyWhenAChildMayHaveBeenRestacked) {
    const struct {
        const char* what;
        std::vector<XEvent> before;
        XEvent last;
        bool look;
    } cases[] = {
        {"first configure of a mapped child", {mapped(X)}, configured(X, A), true},
        {"moved again on the same sibling", {mapped(X), configured(X, A)}, configured(X, A), false},
        {"moved beside other windows' restacks", {mapped(X), configured(X, A), configured(Y, B)}, configured(X, A),
         false},
        {"moved at the bottom", {mapped(X), configured(X, 0)}, configured(X, 0), false},
        {"restacked onto another sibling", {mapped(X), configured(X, A)}, configured(X, B), true},
        {"back onto its sibling after another came between",
         {mapped(X), mapped(Y), configured(X, A), configured(Y, A)}, configured(X, A), true},
        {"back onto its sibling after that one moved away",
         {mapped(X), configured(X, A), configured(A, Z)}, configured(X, A), true},
        {"back to the bottom after another was circulated below it",
         {mapped(X), configured(X, 0), circulated(Y, PlaceOnBottom)}, configured(X, 0), true},
        {"onto a new window that took a destroyed one's id",
         {mapped(X), configured(X, A), destroyed(A), created(A)}, configured(X, A), true},
        {"moved while unmapped", {created(X)}, configured(X, A), false},
    };
    for (const auto& c : cases) {
        st().stacking = {};
        for (const XEvent& e : c.before) EXPECT_TRUE(note_root_event(e)) << c.what;
        st().stacking.check = false;
        EXPECT_TRUE(note_root_event(c.last)) << c.what;
        EXPECT_EQ(st().stacking.check, c.look) << c.what;
    }
    st().stacking = {};
}

}  // namespace
