// Keyboard commands: every key restarts the tour; the command keys turn,
// zoom and scale the view, switch the lighting, show and hide the help
// picture, and end the viewer.
#include "forms/conv.h"
#include "viewer/form1.h"

namespace viewer {

namespace {
constexpr float kScaleCeiling = 9.99999f;
constexpr float kScaleFloor = 0.00321f;
}  // namespace

void Form1::show_help() {
    Picture2.set_Left(float(double(ScaleWidth()) / 2 - 325));
    Picture2.set_Top(float(double(ScaleHeight()) / 2 - 145));
    Picture2.set_Width(650);
    Picture2.set_Height(290);
    Picture2.set_Visible(true);
}

void Form1::key_isle(std::int16_t& key_code) {
    tour_tick = 0;
    switch (key_code) {
        case 112:  // F1
            show_help();
            break;
        case 27:  // Esc
            if (Picture2.Visible() == true)
                exit_sequence();
            else
                show_help();
            break;
        case 113:  // F2: the widest view
            view_angle = 120;
            zoom_scale = kScaleFloor;
            otoc();
            Pohled();
            Picture1_Paint();
            break;
        case 120:  // F9
            Picture2.set_Visible(false);
            break;
        case 121:  // F10
            exit_sequence();
        case 36:  // Home
            zoom_scale = forms::CSng(double(zoom_scale) * (1 + 0.1));
            if (zoom_scale > kScaleCeiling) zoom_scale = kScaleCeiling;
            quick_redraw();
            break;
        case 35:  // End
            zoom_scale = forms::CSng(double(zoom_scale) * (1 - 0.1));
            if (zoom_scale < kScaleFloor) zoom_scale = kScaleFloor;
            quick_redraw();
            break;
        case 34:  // Page Down
            view_angle = view_angle + 3;
            if (view_angle > 120) view_angle = 120;
            otoc();
            Pohled();
            Picture1_Paint();
            break;
        case 33:  // Page Up
            view_angle = view_angle - 3;
            if (view_angle < 60) view_angle = 60;
            otoc();
            Pohled();
            Picture1_Paint();
            break;
        case 40:  // Down
            rot_x = forms::CSng(double(rot_x) + 1);
            quick_redraw();
            break;
        case 38:  // Up
            rot_x = forms::CSng(double(rot_x) - 1);
            quick_redraw();
            break;
        case 39:  // Right
            rot_y = forms::CSng(double(rot_y) + 1);
            quick_redraw();
            break;
        case 37:  // Left
            rot_y = forms::CSng(double(rot_y) - 1);
            quick_redraw();
            break;
        case 115:
        case 116:
        case 117:
        case 118:
        case 119:  // F4 to F8
            lighting_mode(key_code);
            break;
        case 114:  // F3
            lighting_off();
            break;
        default:
            break;
    }
}

}  // namespace viewer
