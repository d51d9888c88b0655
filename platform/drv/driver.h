// The driver: the one interface through which the Windows layer (win/, gl/)
// and the forms runtime reach the display. Only drv/x11/ includes Xlib, GLX,
// Xft and Xrandr. The driver never calls a window procedure: it reports input
// and exposure through the Sink that win/ installs, and win/ turns them into
// messages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace drv {

using WindowId = std::uint32_t;  // the X window id

// What the driver reports back while it pumps events.
struct Sink {
    virtual ~Sink() = default;
    virtual void expose(WindowId w) = 0;
    virtual void key_down(WindowId w, int vk, bool shift, bool ctrl) = 0;
    virtual void pointer_motion(WindowId w, int x, int y) = 0;
    virtual void button_down(WindowId w, int button, int x, int y) = 0;  // 1 left; 4/5 wheel
    virtual void close_request(WindowId w) = 0;                           // WM_DELETE_WINDOW
    virtual void resized(WindowId w, int width, int height) = 0;
    virtual void focus_changed() = 0;
    virtual void destroyed(WindowId w) = 0;
};

struct TopLevelStyle {
    bool borderless = false;     // no decorations at all
    bool close_box_only = false;  // decorations with only a close box (and the menu)
    bool fixed_size = false;
    bool fullscreen = false;
    bool skip_taskbar = false;
    bool centred = false;
    // Placed against the screen's right or bottom edge: a manager's frame is
    // kept inside that edge too (the window's gravity is the edge's).
    bool at_right_edge = false;
    bool at_bottom_edge = false;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Font {
    std::string family = "DejaVu Sans";
    double points = 9.0;
    bool bold = false;
    bool italic = false;
};

// --- connection --------------------------------------------------------------
// Opens the display named by $DISPLAY. On failure returns false and says why.
bool open(std::string* why);
// Releases what the driver made on the connection (GL contexts, fonts, the
// cursor) and closes it. Nothing of the driver may be used afterwards.
void close();
// The name of the display that open() connected to.
const std::string& display_name();
// What to do when the connection to the server is lost: the handler runs once,
// from inside whichever call noticed, and must end the process.
void on_connection_lost(void (*handler)());
int screen_width();
int screen_height();
// The primary monitor's rectangle on the root, in pixels: RandR's primary
// monitor, else the monitor that holds the pointer, else the first one; the
// whole root when the server tells of no monitors (RandR before 1.5). All
// zero when not connected.
void primary_monitor(int* x, int* y, int* width, int* height);
double dpi();  // Xft.dpi, else 96

// --- windows -------------------------------------------------------------------
// Creates an unmapped window; parent 0 means a top-level window on the root.
WindowId create_window(WindowId parent, int x, int y, int w, int h, Rgb background);
void destroy_window(WindowId w);
void set_title(WindowId w, const std::string& utf8);
void set_style(WindowId w, const TopLevelStyle& style, int w_px, int h_px);
void set_icon(WindowId w, int width, int height, const std::vector<std::uint8_t>& rgb);
void set_background(WindowId w, Rgb background);
void map(WindowId w);
void unmap(WindowId w);
void move_resize(WindowId w, int x, int y, int width, int height);
void raise_topmost(WindowId w);  // keep above others
// The calls below are safe on foreign and vanished windows: X errors are trapped.
bool reparent(WindowId child, WindowId new_parent, int x, int y);
bool exists(WindowId w);
bool client_size(WindowId w, int* width, int* height);
WindowId find_top_level(const std::string& title);  // every top-level, mapped or not
WindowId input_focus();                               // 0 for none or pointer root
// Gives w the input focus. Should w go away without handing it on (the
// process killed), the server passes the focus to the window under the
// pointer rather than to no window at all.
void set_input_focus(WindowId w);
// What holds the input focus as the server has it: a window of any client,
// kPointerRoot (the window under the pointer), or 0 for none.
constexpr WindowId kPointerRoot = 1;
WindowId focus_holder();
// Hands the input focus back to what held it (see focus_holder) before one
// of the program's windows took it: a window that still exists and is
// viewable, in a way its window manager notices; else nothing changes.
void give_focus_back(WindowId to);
void clear_area(WindowId w);                          // repaint with the background, raise Expose

// --- pointer -------------------------------------------------------------------
void set_cursor_hidden(WindowId top_level, bool hidden);
bool pointer_position(int* x, int* y);
void warp_pointer(int x, int y);

// --- drawing (on a window's own surface) ----------------------------------
void fill_rect(WindowId w, int x, int y, int width, int height, Rgb colour);
void draw_line(WindowId w, int x1, int y1, int x2, int y2, Rgb colour);
void fill_ellipse(WindowId w, int x, int y, int width, int height, Rgb colour);
// Draws an RGB image (top row first) at (x, y), cut to the clip rectangle.
void draw_image(WindowId w, int x, int y, int width, int height, const std::uint8_t* rgb,
                int clip_x, int clip_y, int clip_w, int clip_h);
void draw_text(WindowId w, int x, int y, const Font& font, Rgb colour, const std::string& utf8);
void text_extent(const Font& font, const std::string& utf8, int* width, int* height);
void flush();

// --- event pump ------------------------------------------------------------
// True when events have been read and wait to be pumped (asks nothing of the server).
bool events_pending();
// Reports every event that has been read to the sink; with read, first reads
// what the server has sent (one system call, no waiting).
void pump(Sink& sink, bool read);
// Sends what is buffered and reads what has arrived; if no event has, waits
// until the connection becomes readable or timeout_us microseconds pass (-1:
// no limit). True when the connection has become readable: pump with read
// then.
bool wait(std::int64_t timeout_us);

// --- GLX ----------------------------------------------------------------------
struct PixelRequest {
    bool double_buffer = false;
    bool rgba = true;
    int colour_bits = 0;
    int depth_bits = 0;
    int alpha_bits = 0;
    int stencil_bits = 0;
    int accum_bits = 0;
};
struct PixelFormatInfo {
    bool double_buffer = false;
    bool rgba = true;
    int colour_bits = 0, red_bits = 0, green_bits = 0, blue_bits = 0, alpha_bits = 0;
    int depth_bits = 0, stencil_bits = 0, accum_bits = 0;
};
// Number of framebuffer configurations; formats are numbered 1..count.
int pixel_format_count();
// The best format for the window's visual that satisfies the request, or 0.
int choose_pixel_format(WindowId w, const PixelRequest& req);
bool describe_pixel_format(int index, PixelFormatInfo* info);
bool window_fits_format(WindowId w, int index);
// A direct, compatibility context for the format, or 0.
std::uint32_t create_context(int format_index);
bool make_current(WindowId w, std::uint32_t context);
void swap_buffers(WindowId w);

}  // namespace drv
