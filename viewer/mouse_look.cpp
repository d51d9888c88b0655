// Mouse-look: every mouse move over one of the viewer's picture boxes turns
// the view by 1/8 degree a pixel, recentres the hidden cursor once it comes
// within 5 pixels of an edge, redraws and restarts the tour.
#include "failure.h"
#include "forms/conv.h"
#include "viewer/fare.h"
#include "viewer/form1.h"

namespace Fare {
POINT cursor_pos;
void read_cursor_pos() { GetCursorPos(&cursor_pos); }
void move_cursor(const std::int32_t& x, const std::int32_t& y) { SetCursorPos(x, y); }
}  // namespace Fare

namespace FareÖğren {
POINT query_pos;
std::int32_t query_result = 0;
std::int32_t cursor_x() {
    query_result = GetCursorPos(&query_pos);
    return query_pos.x;
}
std::int32_t cursor_y() {
    query_result = GetCursorPos(&query_pos);
    return query_pos.y;
}
}  // namespace FareÖğren

namespace FareGösterGizle {
void cursor_hide() { ShowCursor(FALSE); }
void cursor_show() { ShowCursor(-1); }
}  // namespace FareGösterGizle

namespace viewer {

void Form1::mouse_move_handler() {
    forms::skip_on_failure([this] { opengl_hareket(Fare::cursor_pos.x, Fare::cursor_pos.y); });
    tour_tick = 0;
}

void Form1::opengl_hareket(std::int32_t& x, std::int32_t& y) {
    rot_y = forms::CSng(double(rot_y) - (double(last_mouse_x) - x) / 8);
    rot_x = forms::CSng(double(rot_x) - (double(last_mouse_y) - y) / 8);
    auto recentre = [&] {
        std::int32_t cx = forms::CLng(double(ScaleWidth()) / 2);
        std::int32_t cy = forms::CLng(double(ScaleHeight()) / 2);
        SetCursorPos(cx, cy);
        x = cx;
        y = cy;
    };
    float right = ScaleWidth() - 5.0f;
    if (x < 5 || double(x) > double(right)) recentre();
    float bottom = ScaleHeight() - 5.0f;
    if (y < 5 || double(y) > double(bottom)) recentre();
    last_mouse_x = float(x);
    last_mouse_y = float(y);
    quick_redraw();
    Fare::read_cursor_pos();
}

void Form1::scroll_move(std::int32_t wheel) {
    if (wheel < 0) {
        view_angle = view_angle + 4;
        if (view_angle > 120) view_angle = 120;
    } else {
        view_angle = view_angle - 4;
        if (view_angle < 60) view_angle = 60;
    }
    otoc();
    Pohled();
    Picture1_Paint();
}

}  // namespace viewer
