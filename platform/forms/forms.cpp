#include "forms/forms.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <set>

#include "failure.h"
#include "forms/conv.h"
#include "forms/files.h"
#include "gl/wgl.h"
#include "win/window_table.h"

namespace forms {

namespace {
int g_loaded_forms = 0;
std::set<HWND> g_form_windows;
std::string g_command;
void (*g_end_hook)() = nullptr;
bool g_task_visible = true;
std::vector<Form*> g_forms;

LRESULT runtime_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    void* owner = win::user_data(hwnd);
    if (!owner) return 0;
    if (g_form_windows.count(hwnd)) return static_cast<Form*>(owner)->on_message(msg, wp, lp);
    return static_cast<PictureBox*>(owner)->on_message(msg, wp, lp);
}

LONG runtime_proc_address() {
    static LONG address = wndproc_address(runtime_window_proc);
    return address;
}

int round_px(double v) {
    double r = round_half_even(v);
    if (r > INT_MAX / 2) return INT_MAX / 2;
    if (r < INT_MIN / 2) return INT_MIN / 2;
    return int(r);
}

void draw_sunken_edge(HWND w, int width, int height) {
    const Colour shadow{160, 160, 160}, light{255, 255, 255}, dark{105, 105, 105}, face{227, 227, 227};
    drv::draw_line(w, 0, 0, width - 1, 0, shadow);
    drv::draw_line(w, 0, 0, 0, height - 1, shadow);
    drv::draw_line(w, 0, height - 1, width - 1, height - 1, light);
    drv::draw_line(w, width - 1, 0, width - 1, height - 1, light);
    drv::draw_line(w, 1, 1, width - 2, 1, dark);
    drv::draw_line(w, 1, 1, 1, height - 2, dark);
    drv::draw_line(w, 1, height - 2, width - 2, height - 2, face);
    drv::draw_line(w, width - 2, 1, width - 2, height - 2, face);
}

}  // namespace

// --- failures and ending -----------------------------------------------------

void report_failure(const char* where, const std::exception& e) {
    if (auto* f = dynamic_cast<const Failure*>(&e))
        std::fprintf(stderr, "orvandel: run-time error %d in %s: %s\n", f->number, where, f->what());
    else
        std::fprintf(stderr, "orvandel: run-time error in %s: %s\n", where, e.what());
    std::fflush(stderr);
    std::fflush(stdout);
    win::hand_focus_back_at_end();
    if (win::started()) drv::flush();
    _exit(1);
}

void raise_event(const char* what, const std::function<void()>& handler) {
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& e) {
        report_failure(what, e);
    }
}

void End() {
    if (g_end_hook) g_end_hook();
    win::hand_focus_back_at_end();
    std::fflush(stdout);
    std::fflush(stderr);
    if (win::started()) drv::flush();
    _exit(0);
}

void set_end_hook(void (*hook)()) { g_end_hook = hook; }

// --- abrupt ends: signals and a lost display ---------------------------------
//
// Both end the process from where they are noticed, inside a signal handler
// or Xlib's I/O error handler, without waiting for the X server (it may be
// stopped, or held by another client's grab): the scratch files go
// (remove_scratch_now is async-signal-safe), and nothing else is released;
// the kernel closes the connection and the server frees what it held.

namespace {
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
pid_t g_main_thread = 0;

void on_end_signal(int sig) {
    // Handled on the program's own thread, which alone touches the scratch
    // files: while the handler runs there, nothing can make them anew.
    if (::gettid() != g_main_thread) {
        ::tgkill(::getpid(), g_main_thread, sig);
        return;
    }
    remove_scratch_now();
    // Ended as the signal would have ended it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    _exit(128 + sig);
}

// Async-signal-safe: the display may be lost inside a fault handler.
void on_connection_lost() {
    remove_scratch_now();
    static char line[512];
    std::size_t n = 0;
    auto put = [&](const char* text) {
        for (; *text && n < sizeof line - 2; ++text) line[n++] = *text;
    };
    put("orvandel: lost the connection to X display \"");
    put(drv::display_name().c_str());
    put("\"");
    line[n++] = '\n';
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line, n);
    _exit(1);
}

void install_end_signals() {
    g_main_thread = ::gettid();
    drv::on_connection_lost(on_connection_lost);
    std::signal(SIGPIPE, SIG_IGN);  // a closed connection is noticed by the call that used it
    for (int sig : kEndSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_end_signal;
        // The first of them ends the program; the others wait for that.
        sigemptyset(&sa.sa_mask);
        for (int other : kEndSignals) sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}
}  // namespace

// --- App, Screen, command line -------------------------------------------

namespace App {
std::string Title = "orvandel";
void set_TaskVisible(bool visible) {
    g_task_visible = visible;
    for (Form* f : g_forms)
        if (f->loaded()) f->restyle();
}
bool TaskVisible() { return g_task_visible; }
std::string Path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, std::size_t(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}
std::string EXEName() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p = n > 0 ? std::string(buf, std::size_t(n)) : "orvandel";
    auto slash = p.rfind('/');
    if (slash != std::string::npos) p = p.substr(slash + 1);
    auto dot = p.rfind('.');
    return dot == std::string::npos || dot == 0 ? p : p.substr(0, dot);
}
}  // namespace App

namespace Screen {
namespace {
// 1440 / dpi as a single-precision figure, rounded to the nearest whole
// number (an exact half to the even one, as every conversion to an integer
// rounds), and at least 1. Every conversion between twips and pixels uses
// this one number, so a size in twips made from pixels converts back to the
// same pixels at any density.
int twips_per_pixel() {
    float exact = float(1440.0 / drv::dpi());
    return std::max(1, int(round_half_even(exact)));
}
}  // namespace
float TwipsPerPixelX() { return float(twips_per_pixel()); }
float TwipsPerPixelY() { return float(twips_per_pixel()); }
float Width() { return float(drv::screen_width()) * TwipsPerPixelX(); }
float Height() { return float(drv::screen_height()) * TwipsPerPixelY(); }
}  // namespace Screen

std::string Command() { return g_command; }

void set_command(int argc, char** argv) {
    g_command.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) g_command += ' ';
        g_command += argv[i];
    }
}

int run(int argc, char** argv, void (*startup)()) {
    set_command(argc, argv);
    install_end_signals();
    win::start(nullptr);  // a missing display is reported by what needs one
    try {
        startup();
    } catch (const std::exception& e) {
        report_failure("start-up", e);
    }
    try {
        win::run_message_loop([] { return g_loaded_forms > 0; });
    } catch (const std::exception& e) {
        // A failure outside every event handler: a window procedure put in
        // front of the runtime's own, or the runtime's drawing.
        report_failure("a window procedure", e);
    }
    win::stop();
    return 0;
}

// --- Control -------------------------------------------------------------------

Control::Control(Form& form, PictureBox* container, std::string name)
    : form_(form), container_(container), name_(std::move(name)) {
    form_.controls_.push_back(this);
}

Control::~Control() = default;

void Control::store(float left, float top, float width, float height, bool visible) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    visible_ = visible;
}

void Control::set_Left(float v) { Move(v, top_, width_, height_); }
void Control::set_Top(float v) { Move(left_, v, width_, height_); }
void Control::set_Width(float v) { Move(left_, top_, v, height_); }
void Control::set_Height(float v) { Move(left_, top_, width_, v); }
void Control::Move(float left, float top, float width, float height) {
    if (width < 0 || height < 0) fail(kInvalidPropertyValue, "Invalid property value");
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    apply_geometry();
}

void Control::set_Visible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    apply_visibility();
}

void Control::pixel_rect(int* x, int* y, int* w, int* h) const {
    int offset = 0;
    double tx, ty;
    if (container_) {
        offset = container_->border_pixels();
        bool twips = container_->scale == ScaleMode::Twips;
        tx = twips ? Screen::TwipsPerPixelX() : 1.0;
        ty = twips ? Screen::TwipsPerPixelY() : 1.0;
    } else {
        bool twips = form_.scale == ScaleMode::Twips;
        tx = twips ? Screen::TwipsPerPixelX() : 1.0;
        ty = twips ? Screen::TwipsPerPixelY() : 1.0;
    }
    *x = offset + round_px(left_ / tx);
    *y = offset + round_px(top_ / ty);
    *w = round_px(width_ / tx);
    *h = round_px(height_ / ty);
}

void Control::changed_on_surface() {
    if (!form_.loaded()) return;
    HWND surface = container_ ? container_->hWnd() : form_.window();
    if (surface) drv::clear_area(surface);
}

// --- PictureBox -------------------------------------------------------------------

PictureBox::PictureBox(Form& form, PictureBox* container, std::string name)
    : Control(form, container, std::move(name)) {}

PictureBox::~PictureBox() = default;

HDC PictureBox::hDC() const { return GetDC(hwnd_); }

int PictureBox::border_pixels() const { return border == BoxBorder::None ? 0 : 2; }

HWND PictureBox::container_window() const { return container_ ? container_->hWnd() : form_.window(); }

float PictureBox::ScaleWidth() const {
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    int inner = std::max(0, w - 2 * border_pixels());
    return scale == ScaleMode::Pixels ? float(inner) : float(inner) * Screen::TwipsPerPixelX();
}

float PictureBox::ScaleHeight() const {
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    int inner = std::max(0, h - 2 * border_pixels());
    return scale == ScaleMode::Pixels ? float(inner) : float(inner) * Screen::TwipsPerPixelY();
}

void PictureBox::SetFocus() {
    // Only a visible box of a shown form can take the focus.
    bool can = hwnd_ && form_.visible();
    for (const PictureBox* b = this; can && b; b = b->container_) can = b->visible_;
    if (!can) fail(kInvalidCall, "Invalid procedure call or argument: " + name_ + " cannot take the focus");
    win::set_focus(hwnd_);
}

void PictureBox::Refresh() {
    if (hwnd_) SendMessageA(hwnd_, WM_PAINT, 0, 0);
}

void PictureBox::create() {
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    win::CreateParams p;
    p.parent = container_window();
    p.x = x;
    p.y = y;
    p.width = std::max(w, 1);
    p.height = std::max(h, 1);
    p.background = back_colour;
    p.proc = runtime_proc_address();
    p.user = this;
    hwnd_ = win::create_window(p);
    if (visible_ && w > 0 && h > 0) win::show_window(hwnd_, true);
}

void PictureBox::destroy() {
    // Also a box that now lives in another program's window goes with its form.
    if (hwnd_) win::destroy_window(hwnd_);
    hwnd_ = 0;
}

void PictureBox::apply_geometry() {
    if (!hwnd_) return;
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    win::move_window(hwnd_, x, y, std::max(w, 1), std::max(h, 1));
    // A zero-sized window cannot exist on X: keep it unmapped instead.
    win::show_window(hwnd_, visible_ && w > 0 && h > 0);
    if (win::is_shown(hwnd_)) drv::clear_area(hwnd_);
}

void PictureBox::apply_visibility() {
    if (!hwnd_) return;
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    win::show_window(hwnd_, visible_ && w > 0 && h > 0);
    if (!visible_ && win::get_focus() == hwnd_) win::set_focus(form_.window());
}

void PictureBox::draw() {
    int x, y, w, h;
    win::window_rect(hwnd_, &x, &y, &w, &h);
    int b = border_pixels();
    if (!picture.empty())
        drv::draw_image(hwnd_, b, b, picture.width, picture.height, picture.rgb.data(), b, b, w - 2 * b, h - 2 * b);
    if (b) draw_sunken_edge(hwnd_, w, h);
    form_.draw_labels(this, hwnd_);
}

LRESULT PictureBox::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            draw();
            raise_event("Paint", Paint);
            return 0;
        case WM_KEYDOWN:
            if (KeyDown) {
                std::int16_t key = std::int16_t(wp);
                raise_event("KeyDown", [&] { KeyDown(key, 0); });
            }
            return 0;
        case WM_MOUSEMOVE:
            if (MouseMove) {
                double b = border_pixels();
                double px = lo_word(lp) - b, py = hi_word(lp) - b;
                float x = scale == ScaleMode::Pixels ? float(px) : float(px * Screen::TwipsPerPixelX());
                float y = scale == ScaleMode::Pixels ? float(py) : float(py * Screen::TwipsPerPixelY());
                raise_event("MouseMove", [&] { MouseMove(0, 0, x, y); });
            }
            return 0;
        default:
            return 0;
    }
}

// --- Label -------------------------------------------------------------------------

Label::Label(Form& form, PictureBox* container, std::string name) : Control(form, container, std::move(name)) {}

void Label::set_Caption(const std::string& text) {
    caption = text;
    if (form_.loaded()) create();
    changed_on_surface();
}

void Label::create() {
    if (!auto_size) return;
    int w = 0, h = 0;
    drv::text_extent(font, caption, &w, &h);
    bool twips = container_ ? container_->scale == ScaleMode::Twips : form_.scale == ScaleMode::Twips;
    width_ = twips ? float(w) * Screen::TwipsPerPixelX() : float(w);
    height_ = twips ? float(h) * Screen::TwipsPerPixelY() : float(h);
}

void Label::apply_geometry() { changed_on_surface(); }
void Label::apply_visibility() { changed_on_surface(); }

void Label::draw(HWND surface) {
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    if (!transparent) drv::fill_rect(surface, x, y, w, h, kWindowBackground);
    if (!caption.empty()) drv::draw_text(surface, x, y, font, fore_colour, caption);
}

// --- Timer -------------------------------------------------------------------------

Timer::Timer(Form& form, std::string name, std::uint32_t interval_ms, bool enabled)
    : form_(form), name_(std::move(name)), interval_(interval_ms), enabled_(enabled) {
    form_.timers_.push_back(this);
}

Timer::~Timer() { stop(); }

void Timer::set_Enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on)
        start();
    else
        stop();
}

void Timer::start() {
    if (id_ || !enabled_ || interval_ == 0 || !form_.loaded()) return;
    id_ = win_set_timer(interval_, [this] { raise_event(name_.c_str(), Tick); });
}

void Timer::stop() {
    if (id_) win_kill_timer(id_);
    id_ = 0;
}

// --- Form --------------------------------------------------------------------------

Form::Form(std::string name) : name_(std::move(name)) { g_forms.push_back(this); }

Form::~Form() { g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end()); }

void Form::store(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

double Form::from_pixels_x(double px) const { return scale == ScaleMode::Pixels ? px : px * Screen::TwipsPerPixelX(); }
double Form::from_pixels_y(double px) const { return scale == ScaleMode::Pixels ? px : px * Screen::TwipsPerPixelY(); }

float Form::ScaleWidth() const {
    int px = round_px(width_ / Screen::TwipsPerPixelX());
    return float(from_pixels_x(std::max(px, 0)));
}
float Form::ScaleHeight() const {
    int px = round_px(height_ / Screen::TwipsPerPixelY());
    return float(from_pixels_y(std::max(px, 0)));
}

drv::TopLevelStyle Form::style() const {
    drv::TopLevelStyle s;
    s.borderless = border == FormBorder::None;
    s.close_box_only = border == FormBorder::FixedSingle;
    s.fixed_size = border == FormBorder::FixedSingle;
    s.fullscreen = maximised && border == FormBorder::None;
    s.skip_taskbar = !show_in_taskbar || !g_task_visible;
    s.centred = centred;
    s.at_right_edge = at_right_edge_;
    s.at_bottom_edge = at_bottom_edge_;
    return s;
}

void Form::draw_labels(const PictureBox* container, HWND surface) const {
    for (Control* c : controls_)
        if (c->container_ == container && c->visible_)
            if (auto* l = dynamic_cast<Label*>(c)) l->draw(surface);
}

void Form::restyle() {
    if (!hwnd_) return;
    int x, y, w, h;
    win::window_rect(hwnd_, &x, &y, &w, &h);
    drv::set_style(hwnd_, style(), w, h);
}

// The outer rectangle in pixels; an X window has at least one pixel each way.
void Form::pixel_rect(int* x, int* y, int* w, int* h) const {
    *x = round_px(left_ / Screen::TwipsPerPixelX());
    *y = round_px(top_ / Screen::TwipsPerPixelY());
    *w = std::max(1, round_px(width_ / Screen::TwipsPerPixelX()));
    *h = std::max(1, round_px(height_ / Screen::TwipsPerPixelY()));
}

void Form::apply_geometry() {
    if (!hwnd_) return;
    int x, y, w, h;
    pixel_rect(&x, &y, &w, &h);
    win::move_window(hwnd_, x, y, w, h);
}

void Form::set_Width(float twips) { Move(left_, top_, twips, height_); }
void Form::set_Height(float twips) { Move(left_, top_, width_, twips); }

void Form::Move(float left, float top, float width, float height) {
    if (width < 0 || height < 0) fail(kInvalidPropertyValue, "Invalid property value");
    bool resized = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    apply_geometry();
    // A place the program gives is its own, no longer one against an edge.
    if (at_right_edge_ || at_bottom_edge_) {
        at_right_edge_ = at_bottom_edge_ = false;
        restyle();
    }
    if (shown_ && resized) raise_event("Resize", [this] { Form_Resize(); });
}

HWND Form::hWnd() {
    Load();
    return hwnd_;
}

void Form::Load() {
    if (loaded_) return;
    loaded_ = true;
    ++g_loaded_forms;
    if (centred) {
        // Centred on the primary monitor, as Windows centres a form on the
        // primary display; its place and size in twips through the screen's
        // own whole number of twips per pixel. On one monitor it is the
        // screen: its place is nought, and the form lands where it always did.
        int mx, my, mw, mh;
        drv::primary_monitor(&mx, &my, &mw, &mh);
        const float tx = Screen::TwipsPerPixelX(), ty = Screen::TwipsPerPixelY();
        left_ = float(mx) * tx + (float(mw) * tx - width_) / 2;
        top_ = float(my) * ty + (float(mh) * ty - height_) / 2;
        // Inside the screen whatever the monitors say (one may be larger than
        // the root or lie partly off it): moved in by whole pixels, so that
        // the window ends exactly at the edge; larger than the screen, it is
        // centred on the screen. A place already inside is kept as it is.
        int x, y, w, h;
        pixel_rect(&x, &y, &w, &h);
        const int sw = drv::screen_width(), sh = drv::screen_height();
        if (int kept = win::inside_screen(x, w, sw, &at_right_edge_); kept != x)
            left_ = w > sw ? (float(sw) * tx - width_) / 2 : float(kept) * tx;
        if (int kept = win::inside_screen(y, h, sh, &at_bottom_edge_); kept != y)
            top_ = h > sh ? (float(sh) * ty - height_) / 2 : float(kept) * ty;
    }
    win::CreateParams p;
    pixel_rect(&p.x, &p.y, &p.width, &p.height);
    p.background = back_colour;
    p.caption = caption;
    p.proc = runtime_proc_address();
    p.user = this;
    hwnd_ = win::create_window(p);
    g_form_windows.insert(hwnd_);
    drv::set_style(hwnd_, style(), p.width, p.height);
    if (!icon.empty()) drv::set_icon(hwnd_, icon.width, icon.height, icon.rgb);
    // Containers before what they hold; among siblings the first listed ends on top.
    std::set<const Control*> made;
    for (bool progress = true; progress;) {
        progress = false;
        for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
            Control* c = *it;
            if (made.count(c)) continue;
            if (c->container_ && !made.count(c->container_)) continue;
            c->create();
            made.insert(c);
            progress = true;
        }
    }
    raise_event("Load", [this] { Form_Load(); });
    if (!loaded_) return;  // unloaded during its own load
    for (Timer* t : timers_) t->start();
}

void Form::Show() {
    Load();
    if (!loaded_) return;
    if (shown_) {
        win::activate(hwnd_);
        return;
    }
    shown_ = true;
    restyle();
    if (maximised) {
        width_ = Screen::Width();
        height_ = Screen::Height();
        left_ = top_ = 0;
        apply_geometry();
    }
    // The first resize lays out the controls before the window appears, so
    // nothing is seen at its stored place; its drawing is repeated by the
    // paints that the showing brings.
    raise_event("Resize", [this] { Form_Resize(); });
    win::show_window(hwnd_, true);
    drv::flush();
    if (!win::get_focus() || win::top_level_of(win::get_focus()) != hwnd_) win::set_focus(hwnd_);
    win::activate(hwnd_);
}

void Form::Unload() {
    if (!loaded_) return;
    std::int16_t cancel = 0;
    raise_event("Unload", [&] { Form_Unload(cancel); });
    if (cancel || !loaded_) return;
    for (Timer* t : timers_) t->stop();
    for (Control* c : controls_) c->destroy();
    g_form_windows.erase(hwnd_);
    win::destroy_window(hwnd_);
    drv::flush();
    hwnd_ = 0;
    loaded_ = false;
    shown_ = false;
    --g_loaded_forms;
    raise_event("Terminate", [this] { Form_Terminate(); });
}

LRESULT Form::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            draw_labels(nullptr, hwnd_);
            return 0;
        case WM_ACTIVATE:
            if ((wp & 0xFFFF) != WA_INACTIVE)
                raise_event("Activate", [this] { Form_Activate(); });
            else
                raise_event("Deactivate", [this] { Form_Deactivate(); });
            return 0;
        case WM_SIZE:
            if (shown_) {
                width_ = float(lo_word(lp)) * Screen::TwipsPerPixelX();
                height_ = float(hi_word(lp)) * Screen::TwipsPerPixelY();
                raise_event("Resize", [this] { Form_Resize(); });
            }
            return 0;
        case WM_CLOSE:
            Unload();
            return 0;
        default:
            return 0;
    }
}

}  // namespace forms
