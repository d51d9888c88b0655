// The tour: Timer1's tick focuses the drawing surface, counts, watches the
// active window, and inside its schedule widens and narrows the view once and
// then turns it, over and over, until a key or a mouse move starts it anew.
#include "forms/conv.h"
#include "viewer/form1.h"
#include "viewer/gl_deklarace.h"

namespace viewer {

HWND start_window = 0;

namespace {
enum class Refresh { Paint, Quick };
enum class Field { ViewAngle, RotX, RotY };
struct TourStep {
    std::int16_t from, to;  // both inclusive
    Field field;
    double delta;
    Refresh refresh;
};

constexpr TourStep kSchedule[] = {
    {250, 275, Field::ViewAngle, +0.6, Refresh::Paint}, {275, 300, Field::ViewAngle, -0.6, Refresh::Paint},
    {300, 600, Field::RotY, -0.2, Refresh::Quick},      {600, 900, Field::RotX, -0.2, Refresh::Quick},
    {900, 1200, Field::RotY, +0.1, Refresh::Quick},     {1200, 1500, Field::RotY, +0.1, Refresh::Quick},
    {1500, 1800, Field::RotX, -0.2, Refresh::Quick},    {1800, 2100, Field::RotX, -0.1, Refresh::Quick},
    {2100, 2400, Field::RotY, +0.2, Refresh::Quick},    {2400, 2900, Field::RotX, +0.4, Refresh::Quick},
    {2900, 3500, Field::RotY, +0.4, Refresh::Quick},
};
}  // namespace

void Form1::Timer1_Timer() {
    Picture1.SetFocus();
    tour_tick = forms::add16(tour_tick, 1);
    if (start_window == 0) {
        start_window = GetActiveWindow();
    } else if (GetActiveWindow() != start_window) {
        forms::End();
    }
    for (const TourStep& step : kSchedule) {
        if (tour_tick < step.from || tour_tick > step.to) continue;
        switch (step.field) {
            case Field::ViewAngle:
                view_angle = forms::CLng(double(view_angle) + step.delta);
                if (step.delta > 0 && view_angle > 120) view_angle = 120;
                if (step.delta < 0 && view_angle < 60) view_angle = 60;
                break;
            case Field::RotX:
                rot_x = forms::CSng(double(rot_x) + step.delta);
                break;
            case Field::RotY:
                rot_y = forms::CSng(double(rot_y) + step.delta);
                break;
        }
        if (step.refresh == Refresh::Paint) {
            otoc();
            Pohled();
            Picture1_Paint();
        } else {
            quick_redraw();
        }
    }
    if (tour_tick >= 3500) tour_tick = 300;
}

}  // namespace viewer
