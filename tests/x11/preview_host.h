// A stand-in for the control panel's preview area: a mapped top-level window
// of the test's own connection, whose id the program gets after "/p".
#pragma once
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testx {

class PreviewHost {
public:
    // A blue window, so that anything the panel leaves uncovered shows.
    PreviewHost(Display* dpy, int width, int height);
    ~PreviewHost();  // destroys the window if it is still there
    PreviewHost(const PreviewHost&) = delete;
    PreviewHost& operator=(const PreviewHost&) = delete;

    Window id() const { return id_; }
    std::string handle() const { return std::to_string(id_); }  // as the command line gives it
    int width() const { return width_; }
    int height() const { return height_; }
    // The program's panel: the first child window, or 0.
    Window panel() const;
    void destroy();

private:
    Display* dpy_;
    Window id_ = 0;
    int width_, height_;
};

inline constexpr unsigned long kHostColour = 0x3060C0;

// The id of a window that has come and gone.
Window stale_window_id(Display* dpy);
// Every event waiting on the connection, after a round trip.
std::vector<XEvent> take_events(Display* dpy);

}  // namespace testx
