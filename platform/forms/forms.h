// The forms runtime: forms with their controls (picture boxes, labels,
// timers) and events, the App and Screen objects, the command line, and
// ending the program. Built on the window layer (win/): each form and each
// picture box is a window whose procedure, by default, is the runtime's own,
// which turns messages into events; a procedure put in front of it with
// SetWindowLongA sees every message first.
//
// Geometry: a form's own position and size are always twips. A form's or a
// picture box's scale (twips or pixels) governs the positions and sizes of
// the controls placed in it. A picture box with the default border has a
// 2-pixel sunken edge; its scale area and its children lie inside it.
//
// Events run in the order the forms runtime gives them: a form's load runs
// inside the request that loads or shows it, while the form is hidden, and
// size changes made then raise no resize; once shown: resize, activate, then
// the first paints. A failure that leaves an event handler is reported on
// standard error and ends the program with status 1.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drv/driver.h"
#include "forms/picture.h"
#include "win/win.h"

namespace forms {

using Colour = drv::Rgb;
inline constexpr Colour kWindowBackground{255, 255, 255};  // the system's window colour
inline constexpr Colour kWindowText{0, 0, 0};

enum class ScaleMode { Twips, Pixels };
enum class FormBorder { None, FixedSingle };
enum class BoxBorder { None, Sunken, FixedSingle };

class Form;
class PictureBox;

// Something that draws on its container's surface or owns a window.
class Control {
public:
    Control(Form& form, PictureBox* container, std::string name);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    Form& form() const { return form_; }
    PictureBox* container() const { return container_; }

    // Position and size in the container's scale.
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void set_Left(float v);
    void set_Top(float v);
    void set_Width(float v);
    void set_Height(float v);
    void Move(float left, float top, float width, float height);

    bool Visible() const { return visible_; }
    void set_Visible(bool v);

    // The stored (design-time) geometry and visibility.
    void store(float left, float top, float width, float height, bool visible = true);

protected:
    friend class Form;
    friend class PictureBox;
    virtual void create() {}
    virtual void destroy() {}
    virtual void apply_geometry() {}
    virtual void apply_visibility() {}
    void changed_on_surface();  // windowless controls: repaint the container
    // Pixel rectangle relative to the container's window.
    void pixel_rect(int* x, int* y, int* w, int* h) const;

    Form& form_;
    PictureBox* container_;
    std::string name_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
};

class PictureBox : public Control {
public:
    PictureBox(Form& form, PictureBox* container, std::string name);
    ~PictureBox() override;

    // Stored properties.
    BoxBorder border = BoxBorder::Sunken;
    ScaleMode scale = ScaleMode::Twips;
    Colour back_colour = kWindowBackground;
    Colour fore_colour = kWindowText;
    Picture picture;

    HWND hWnd() const { return hwnd_; }
    HDC hDC() const;
    // The area inside the border, in the box's own scale.
    float ScaleWidth() const;
    float ScaleHeight() const;
    void SetFocus();
    // Repaints the box now (as a paint request of the platform would).
    void Refresh();

    // Events.
    std::function<void()> Paint;
    std::function<void(std::int16_t& key_code, std::int16_t shift)> KeyDown;
    std::function<void(std::int16_t button, std::int16_t shift, float x, float y)> MouseMove;

    int border_pixels() const;
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);
    HWND container_window() const;

protected:
    void create() override;
    void destroy() override;
    void apply_geometry() override;
    void apply_visibility() override;

private:
    void draw();
    HWND hwnd_ = 0;
};

class Label : public Control {
public:
    Label(Form& form, PictureBox* container, std::string name);

    std::string caption;
    drv::Font font{"DejaVu Sans", 8.25, false, false};
    std::uint8_t charset = 0;  // kept for its value; texts are UTF-8
    Colour fore_colour = kWindowText;
    bool transparent = true;
    bool auto_size = true;

    void set_Caption(const std::string& text);
    // Draws the caption on its container's surface.
    void draw(HWND surface);

protected:
    void create() override;
    void apply_geometry() override;
    void apply_visibility() override;
};

class Timer {
public:
    Timer(Form& form, std::string name, std::uint32_t interval_ms, bool enabled);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::uint32_t Interval() const { return interval_; }
    bool Enabled() const { return enabled_; }
    // Switching on a timer that runs changes nothing about its ticks.
    void set_Enabled(bool on);

    std::function<void()> Tick;

private:
    friend class Form;
    void start();
    void stop();
    Form& form_;
    std::string name_;
    std::uint32_t interval_;
    bool enabled_;
    UINT id_ = 0;
};

class Form {
public:
    explicit Form(std::string name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Stored properties.
    std::string caption;
    FormBorder border = FormBorder::FixedSingle;
    ScaleMode scale = ScaleMode::Twips;
    bool maximised = false;
    bool show_in_taskbar = true;
    bool centred = false;
    bool key_preview = false;
    Colour back_colour = kWindowBackground;
    Picture icon;
    // The stored outer geometry in twips; for a bordered form the size is
    // that of its client area.
    void store(float left, float top, float width, float height);

    const std::string& name() const { return name_; }

    // Outer position and size, in twips.
    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void set_Width(float twips);
    void set_Height(float twips);
    void Move(float left, float top, float width, float height);
    // The client area in the form's scale.
    float ScaleWidth() const;
    float ScaleHeight() const;

    HWND hWnd();  // loads the form first when it is not loaded
    bool loaded() const { return loaded_; }
    bool visible() const { return shown_; }
    void Load();
    void Show();
    void Unload();

    // Events; the defaults do nothing.
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Deactivate() {}
    virtual void Form_Resize() {}
    virtual void Form_Unload(std::int16_t& /*cancel*/) {}
    virtual void Form_Terminate() {}

    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp);
    HWND window() const { return hwnd_; }
    double from_pixels_x(double px) const;
    double from_pixels_y(double px) const;
    void restyle();  // re-applies border, full-screen and task-bar settings

private:
    friend class Control;
    friend class PictureBox;
    friend class Timer;
    void apply_geometry();
    void pixel_rect(int* x, int* y, int* w, int* h) const;
    // The visible labels placed on the form itself (container null) or in a box.
    void draw_labels(const PictureBox* container, HWND surface) const;
    drv::TopLevelStyle style() const;
    std::string name_;
    float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool loaded_ = false;
    bool shown_ = false;
    // Centred but moved in to the screen's right or bottom edge.
    bool at_right_edge_ = false, at_bottom_edge_ = false;
    HWND hwnd_ = 0;
    std::vector<Control*> controls_;  // in stacking order, topmost first
    std::vector<Timer*> timers_;
};

// Runs an event handler: a failure that leaves it is reported and ends the
// program with status 1.
void raise_event(const char* what, const std::function<void()>& handler);
[[noreturn]] void report_failure(const char* where, const std::exception& e);

namespace App {
extern std::string Title;
void set_TaskVisible(bool visible);
bool TaskVisible();
std::string Path();     // the program's directory
std::string EXEName();  // the program's file name without its extension
}  // namespace App

namespace Screen {
// One whole number from the screen's dots per inch (15 at 96, 12 at 120),
// used by every conversion between twips and pixels. Font sizes in points
// follow the real dots per inch instead.
float TwipsPerPixelX();
float TwipsPerPixelY();
float Width();   // twips
float Height();  // twips
}  // namespace Screen

// The argument text: what follows the program's path and the blanks behind it.
std::string Command();
void set_command(int argc, char** argv);

// Ends the program at once: no further handler of any window runs, nothing is
// released; the process ends with status 0.
[[noreturn]] void End();
// Tests may take over ending the program; the hook must not return.
void set_end_hook(void (*hook)());

// Opens the display, runs the start-up procedure, then the message loop for
// as long as a form is loaded, and closes the display again. Returns the
// process's exit status. Without a display the start-up still runs: the first
// thing that needs one says so and ends the program with status 1. SIGTERM,
// SIGINT and SIGHUP (unless ignored from the start) end it at once, whatever
// the X server is doing: the scratch files go (see ScratchGuard), and the
// signal ends the process. A lost connection to the server ends it the same
// way, with one line on standard error and status 1.
int run(int argc, char** argv, void (*startup)());

}  // namespace forms
