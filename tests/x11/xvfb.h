// Test support for integration tests: a private Xvfb per test, the program
// run as a child process against it, screen grabs and window look-ups.
#pragma once
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testx {

// A private X server on a free display number, gone when this goes.
class Xvfb {
public:
    explicit Xvfb(int width = 1024, int height = 768, int depth = 24, std::vector<std::string> extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& name() const { return name_; }  // ":93"
    // A connection of the test's own (opened on first use).
    Display* dpy();

private:
    std::string name_;
    int pid_ = -1;
    Display* dpy_ = nullptr;
};

// The screen saver as a child process.
class Program {
public:
    // Starts the program with the given arguments on that display. The drive
    // C: stand-in is a fresh private directory unless env names another.
    Program(const Xvfb& x, std::vector<std::string> args, std::vector<std::string> env = {});
    ~Program();  // kills it if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for the end; false when it still runs after the deadline.
    bool wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    bool running();
    int exit_status() const { return status_; }  // valid after wait_exit
    std::string stderr_text() const;
    const std::string& drive_c() const { return drive_c_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int status_ = -1;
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
// The mapped child windows of w, in stacking order (bottom first), with their geometry.
struct Child {
    Window id;
    int x, y, width, height;
    bool mapped;
};
std::vector<Child> children(Display* dpy, Window w);

}  // namespace testx
