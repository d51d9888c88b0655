// Test support for integration tests: a private Xvfb per test, the program
// run as a child process against it, screen grabs and window look-ups.
#pragma once
// Test files include this after their project headers: Xlib's macros (None,
// Bool, ...) clash with names there.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace forms {
struct Picture;
}

namespace testx {

// A private X server on a free display number, gone when this goes.
class Xvfb {
public:
    explicit Xvfb(int width = 1024, int height = 768, int depth = 24, std::vector<std::string> extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& name() const { return name_; }  // ":93"
    int pid() const { return pid_; }
    // A connection of the test's own (opened on first use).
    Display* dpy();
    // Kills the server at once, as a crash would (the test's own connection
    // is closed first).
    void kill_server();

private:
    std::string name_;
    int pid_ = -1;
    Display* dpy_ = nullptr;
};

// The screen saver as a child process.
class Program {
public:
    // Starts the program with the given arguments on that display. The drive
    // C: stand-in is a fresh private directory unless env names another; a
    // DISPLAY in env replaces the server's ("DISPLAY=" for none). A launcher
    // is a command put in front of the program's own command line, one that
    // prepares something (a mount namespace, say) and then execs the rest of
    // its arguments, so that the process started stays the program.
    Program(const Xvfb& x, std::vector<std::string> args, std::vector<std::string> env = {},
            std::vector<std::string> launcher = {});
    ~Program();  // kills it if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for the end; false when it still runs after the deadline.
    bool wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    bool running();
    int exit_status() const { return status_; }  // valid after wait_exit; 128 + n when signal n ended it
    int end_signal() const { return signal_; }   // the signal that ended it, else 0
    std::string stderr_text() const;
    const std::string& drive_c() const { return drive_c_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = -1;
    int signal_ = 0;
    std::string stderr_path_;
    std::string drive_c_;
    bool own_drive_ = false;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The whole screen, or a window's area, as RGB.
struct Grab {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const;
};
Grab grab_screen(Display* dpy);
Grab grab_window(Display* dpy, Window w);

// Polls until pred holds or the deadline passes.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Asks a window to close, as a window manager or a preview host does
// (WM_DELETE_WINDOW through WM_PROTOCOLS).
void send_close_request(Display* dpy, Window w);

// The top-level window with this title (mapped or not), or 0.
Window find_window(Display* dpy, const std::string& title);
bool window_geometry(Display* dpy, Window w, int* x, int* y, int* width, int* height, bool* mapped);
// Whether w is mapped with every ancestor (a window manager may hold a map
// request back until it has framed the window).
bool viewable(Display* dpy, Window w);
// Whether w is a window that is mapped with this size.
bool mapped_with_size(Display* dpy, Window w, int width, int height);

// The child windows of w, in stacking order (bottom first), with their
// geometry and whether each is mapped.
struct Child {
    Window id;
    int x, y, width, height;
    bool mapped;
};
std::vector<Child> children(Display* dpy, Window w);
// Only the mapped ones of them.
std::vector<Child> mapped_children(Display* dpy, Window w);

// The viewer's window (titled with the main caption) once it is mapped and
// covers the screen; 0 when that does not happen in time or the program ends.
Window wait_for_viewer(Display* dpy, Program& p);
// The viewer's drawing surface: the mapped child at the form's origin with
// the given size (the form's); 0 if there is none.
Window drawing_surface(Display* dpy, Window form, int width, int height);

// Mean absolute difference per channel between a grab of a picture box and
// the picture drawn in it, over the picture's pixels x0 <= x < x1,
// y0 <= y < y1 (every step-th row and column). The picture starts inside the
// box's border, whose width is no business of the tests: the best of the
// offsets 0 to 3 counts. The grab has to reach 3 pixels past the region.
double picture_difference(const Grab& g, const forms::Picture& p, int x0, int y0, int x1, int y1, int step = 1);

// Where the server has the pointer, on the root window.
struct Point {
    int x = 0, y = 0;
};
Point pointer_position(Display* dpy);
// A small window of the test's own connection, mapped, raised and given the
// input focus once it is viewable (a window manager maps it), as another
// program's window would take it.
Window focus_foreign_window(Display* dpy);
// Whether the cursor the server shows at the pointer has any visible pixel.
bool cursor_visible(Display* dpy);

}  // namespace testx
