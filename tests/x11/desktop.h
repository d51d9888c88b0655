// Desktop fixtures for integration tests: real window managers on a test's
// private server, monitors side by side, a dock panel, and look-ups of frames,
// properties and stacking that hold under a manager and under none.
#pragma once
#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

// Xlib's macros last: they clash with other headers' names.
#include "xvfb.h"
#include <X11/keysym.h>

namespace testx {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
std::ostream& operator<<(std::ostream& os, const Rect& r);

// The 32-bit items of a window property (atoms, windows, cardinals).
std::vector<unsigned long> items_of(Display* d, Window w, const char* property);
bool has_item(Display* d, Window w, const char* property, unsigned long item);
std::string name_of(Display* d, Window w);
std::string class_of(Display* d, Window w);

// The first window below w, at most depth levels down, that satisfies pred:
// a client window lies in its manager's frame, one or two levels down.
template <class Pred>
Window find_below(Display* d, Window w, int depth, Pred pred) {
    for (const Child& c : children(d, w)) {
        if (pred(c)) return c.id;
        if (depth > 1)
            if (Window found = find_below(d, c.id, depth - 1, pred)) return found;
    }
    return 0;
}

// The viewer's window (the program's top-level window with the main caption),
// framed or not; 0 when there is none.
Window viewer_window(Display* d);
// The program's window with the main caption (framed or not) once it is
// viewable and holds the keyboard; 0 when that does not happen within 20 s.
Window wait_for_own_window_with_focus(Display* d);
// The child of the root that holds w: its frame, or w itself when unframed.
Window root_child_of(Display* d, Window w);
Window focus_of(Display* d);
// Where a window's area lies on the screen.
Rect screen_rect(Display* d, Window w);
bool covers(const Rect& outer, const Rect& inner);
// The mapped children of the root above the given one, named and placed.
std::string windows_above(Display* d, Window below);

bool installed(const std::string& program);
// Runs a command against the test's server; its output, empty on failure.
std::string run_on(const Xvfb& x, const std::string& command);
// Monitors side by side that split the screen between them (the server's own
// output goes to the first), the one numbered primary (from 0) marked as
// RandR's primary monitor, none when it is -1; true when the server reports
// them back so, primary and all. The server keeps them as long as it runs (it
// runs with -noreset).
bool set_monitors(const Xvfb& x, const std::vector<Rect>& monitors, int primary = -1);

// A window manager on the test's server, started as a new user would start
// it: with a home of its own that holds no settings. "none" starts nothing.
class Manager {
public:
    Manager(Xvfb& x, const std::string& name);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Running and settled: it has announced itself, its own panel (IceWM's
    // taskbar) is up, and it has handled what came before.
    bool ready();
    // Returns once the manager has handled every event that came before this
    // call: it answers a request for a window's frame extents by setting them
    // on that window. The request is repeated until an answer comes, since a
    // manager that is still starting may drop it.
    bool sync();

private:
    Display* d_;
    std::string name_;
    std::string home_;
    pid_t pid_ = -1;
};

// A desktop panel along the bottom edge of the screen, a window of the
// test's own: a dock that reserves its strip, as panels and docks do.
Window map_panel(Display* d, int screen_width, int screen_height);
// A key pressed and released through XTest.
void press(Display* d, KeySym sym);

}  // namespace testx
