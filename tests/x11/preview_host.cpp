/*
 * Creates and owns a mapped top-level window filled with kHostColour on the test's connection, for
 * a program started with "/p" to place its panel in. panel() reports the host's first child, and
 * destroy() removes the host once: id_ goes to 0, so later calls and the destructor do nothing.
 * The free helpers give the id of a window already destroyed, and drain every event on the
 * connection.
 */
#include "preview_host.h"

#include "xvfb.h"

namespace testx {

PreviewHost::PreviewHost(Display* dpy, int width, int height) : dpy_(dpy), width_(width), height_(height) {
    id_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 30, unsigned(width), unsigned(height), 0, 0,
                              kHostColour);
    XStoreName(dpy, id_, "preview host");
    XMapWindow(dpy, id_);
    // The round trip makes the window exist and be mapped on the server before its id goes to
    // another process.
    XSync(dpy, False);
}

PreviewHost::~PreviewHost() { destroy(); }

Window PreviewHost::panel() const {
    if (!id_) return 0;
    std::vector<Child> kids = children(dpy_, id_);
    return kids.empty() ? 0 : kids.front().id;
}

void PreviewHost::destroy() {
    if (!id_) return;
    XDestroyWindow(dpy_, id_);
    XSync(dpy_, False);
    id_ = 0;
}

Window stale_window_id(Display* dpy) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    return w;
}

std::vector<XEvent> take_events(Display* dpy) {
    // Syncing first lets events caused by requests already sent arrive before the queue is
    // drained.
    XSync(dpy, False);
    std::vector<XEvent> out;
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        out.push_back(e);
    }
    return out;
}

}  // namespace testx
