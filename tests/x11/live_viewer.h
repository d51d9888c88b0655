// The viewer in the calling process: Form1 shown on a private Xvfb, for tests
// and benchmarks that call its methods and run its message loop directly.
#pragma once
#include <string>

#include "viewer/form1.h"
#include "win/win.h"

// Xlib last: its macros (None, Bool, ...) must not meet the headers above.
#include "xvfb.h"

namespace testx {

// Thrown when the program would end. Deliberately no std::exception: the
// viewer's failure guards catch those, and the end of the program must get
// past them.
struct Ended {};

// Form1 shown on a private X server of the given size, with drive C: in a
// fresh private directory and the end of the program turned into Ended.
// Gone, it releases what the program's normal end releases (fonts, GL
// context, connection).
class LiveViewer {
public:
    explicit LiveViewer(int width = 1024, int height = 768);
    ~LiveViewer();
    LiveViewer(const LiveViewer&) = delete;
    LiveViewer& operator=(const LiveViewer&) = delete;

    viewer::Form1& form() { return viewer::Form1::instance(); }
    Display* dpy() { return x_.dpy(); }
    const Xvfb& server() const { return x_; }

    void press(int vk);  // a key through the viewer's key handler

    // The pointer as the server sees it, and moved there.
    POINT pointer();
    void warp(int x, int y);
    Window focus_foreign_window() { return testx::focus_foreign_window(dpy()); }

private:
    Xvfb x_;
    std::string drive_;
};

}  // namespace testx
