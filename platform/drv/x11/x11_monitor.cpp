// Monitors: which rectangle of the root a form centred on the screen is
// centred on. RandR 1.5 lists the monitors (those that `xrandr --setmonitor`
// defines as well as one for each lit output) and marks at most one primary.
#include <X11/extensions/Xrandr.h>

#include "drv/driver.h"
#include "x11_internal.h"

namespace drv {
using namespace x11;

namespace {
// Whether the server lists monitors: RandR 1.5 or later.
bool lists_monitors(Display* dpy) {
    int event_base, error_base, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event_base, &error_base)) return false;
    if (!XRRQueryVersion(dpy, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
}
}  // namespace

void primary_monitor(int* x, int* y, int* width, int* height) {
    State& s = st();
    *x = *y = 0;
    *width = screen_width();
    *height = screen_height();
    if (!s.dpy || !lists_monitors(s.dpy)) return;
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(s.dpy, s.root, True, &n);
    if (!monitors) return;
    auto usable = [&](int i) { return monitors[i].width > 0 && monitors[i].height > 0; };
    int chosen = -1;
    for (int i = 0; i < n && chosen < 0; ++i)
        if (usable(i) && monitors[i].primary) chosen = i;
    if (chosen < 0) {
        Window r, c;
        int px, py, wx, wy;
        unsigned mask;
        if (XQueryPointer(s.dpy, s.root, &r, &c, &px, &py, &wx, &wy, &mask))
            for (int i = 0; i < n && chosen < 0; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                if (usable(i) && px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height) chosen = i;
            }
    }
    for (int i = 0; i < n && chosen < 0; ++i)
        if (usable(i)) chosen = i;
    if (chosen >= 0) {
        *x = monitors[chosen].x;
        *y = monitors[chosen].y;
        *width = monitors[chosen].width;
        *height = monitors[chosen].height;
    }
    XRRFreeMonitors(monitors);
}

}  // namespace drv
