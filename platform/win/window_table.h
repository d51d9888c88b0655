// The layer's own record of the windows this program creates, their window
// procedures and the message queue. The forms runtime builds on it; the
// driver hears only about what this table has decided.
#pragma once
#include <functional>
#include <string>

#include "drv/driver.h"
#include "win/win.h"

namespace win {

struct CreateParams {
    HWND parent = 0;  // 0: a top-level window
    int x = 0, y = 0, width = 1, height = 1;  // pixels, relative to the parent's client area
    drv::Rgb background{255, 255, 255};
    std::string caption;
    LONG proc = 0;        // initial window procedure (an address from wndproc_address)
    void* user = nullptr;  // the runtime object behind the window
};

// Opens the display once; false with the reason when there is none.
bool start(std::string* why);
bool started();
// For what cannot go on without a display: when start() found none, says why
// on standard error and ends the program with status 1.
void require_display();
// Closes the display again (the windows go with it).
void stop();
// The process is about to end and its windows with it: the one that holds
// the input focus hands it back to what held it before.
void hand_focus_back_at_end();

HWND create_window(const CreateParams& p);
void destroy_window(HWND hwnd);
bool is_own(HWND hwnd);  // created here and not destroyed
// A number that no other window of this run shares, even one that the server
// gives the same id later; 0 for no window of ours.
std::uint64_t window_serial(HWND hwnd);
void* user_data(HWND hwnd);
HWND top_level_of(HWND hwnd);
bool is_shown(HWND hwnd);             // visible with every ancestor up to a top-level
void show_window(HWND hwnd, bool show);
void move_window(HWND hwnd, int x, int y, int width, int height);
void window_rect(HWND hwnd, int* x, int* y, int* width, int* height);
// A top-level window's place along one axis of the screen, in pixels, that
// keeps a window of the given size inside [0, extent): pos itself when the
// window lies inside already, else the nearest place where it does; a window
// larger than the screen is centred on it. *at_far_edge tells whether it was
// moved in against the far (right or bottom) edge.
int inside_screen(int pos, int size, int extent, bool* at_far_edge);

// Keyboard focus inside the program: the window that receives key messages.
void set_focus(HWND hwnd);
HWND get_focus();
// Makes a shown top-level window the active one: input focus, WM_ACTIVATE.
void activate(HWND top_level);

void invalidate(HWND hwnd);  // a WM_PAINT will come when the queue is empty
void post_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Runs the message loop while keep_running() holds.
void run_message_loop(const std::function<bool()>& keep_running);

// Runs a modal loop for box (one of the layer's own top-level windows) until
// keep_running() fails: input goes to the box alone, and the program's active
// window stays active.
void run_modal(HWND box, const std::function<bool()>& keep_running);

// The cursor's display count (below 0: hidden over this program's windows).
int cursor_count();

}  // namespace win
