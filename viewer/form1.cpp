// The viewer window: its controls and pictures, event bindings, load,
// resize and activation, and the exit sequence.
#include "viewer/form1.h"

#include "common/caption.h"
#include "common/embedded_picture.h"
#include "forms/conv.h"
#include "forms/files.h"
#include "viewer/gl_inicializace.h"

namespace viewer {

// Function-local static, so the single Form1 is built on the first call and shared by every caller
// afterwards. This is how wheel_window_proc reaches the form.
Form1& Form1::instance() {
    static Form1 form;
    return form;
}

// Members are constructed in their header declaration order, not in the order of this list.
// Controls given &Picture1 as parent sit on the drawing surface, and Timer2 is given 5000 where
// Timer1 is given 1.
Form1::Form1()
    : forms::Form("Form1"),
      Timer1(*this, "Timer1", 1, true),
      Picture2(*this, nullptr, "Picture2"),
      Picture1(*this, nullptr, "Picture1"),
      Timer2(*this, "Timer2", 5000, true),
      Foto_Orta_Mesaj(*this, &Picture1, "Foto_Orta_Mesaj"),
      Foto_Dusuk_Mesaj(*this, &Picture1, "Foto_Dusuk_Mesaj"),
      Foto_Kucuk(*this, &Picture1, "Foto_Kucuk"),
      Foto_Buyuk(*this, &Picture1, "Foto_Buyuk"),
      Label1(*this, nullptr, "Label1") {
    caption = kMainCaption;
    border = forms::FormBorder::None;
    maximised = true;
    scale = forms::ScaleMode::Pixels;
    show_in_taskbar = false;
    key_preview = true;
    back_colour = forms::kWindowBackground;
    icon = embedded_picture(assets::icon());
    store(0, 0, 9600, 7200);

    Picture2.store(100, 100, 650, 290, false);
    Picture2.picture = embedded_picture(assets::help_chart());
    Picture1.border = forms::BoxBorder::None;
    Picture1.scale = forms::ScaleMode::Pixels;
    Picture1.store(0, 0, 640, 480, true);
    Foto_Orta_Mesaj.store(16, 16, 610, 80, false);
    Foto_Orta_Mesaj.picture = embedded_picture(assets::notice_medium());
    Foto_Dusuk_Mesaj.store(16, 112, 610, 80, false);
    Foto_Dusuk_Mesaj.picture = embedded_picture(assets::notice_low());
    Foto_Kucuk.store(16, 208, 64, 64, false);
    Foto_Kucuk.picture = embedded_picture(assets::panorama_small());
    Foto_Buyuk.store(96, 208, 64, 64, false);
    Foto_Buyuk.picture = embedded_picture(assets::panorama_large());
    Label1.caption = "F1 = Yardım - F10 Çıkış";
    Label1.fore_colour = {0, 0, 0};
    Label1.store(0, 8, 0, 0, true);

    // Every picture box, including the notices and the help chart, sends keys to key_isle and
    // mouse moves to mouse_move_handler. So input over any of them steers the view and restarts
    // the tour.
    Timer1.Tick = [this] { Timer1_Timer(); };
    Timer2.Tick = [this] { Timer2_Timer(); };
    Picture1.Paint = [this] { Picture1_Paint(); };
    for (forms::PictureBox* box : {&Picture1, &Picture2, &Foto_Orta_Mesaj, &Foto_Dusuk_Mesaj, &Foto_Kucuk, &Foto_Buyuk}) {
        box->KeyDown = [this](std::int16_t& key_code, std::int16_t) { key_isle(key_code); };
        box->MouseMove = [this](std::int16_t, std::int16_t, float, float) { mouse_move_handler(); };
    }
}

// The eye starts at (0,0,18) with the target still at the origin. The context must exist before
// the wheel hook is installed, and hooking stores Picture1's previous procedure for exit_sequence
// to put back. ShowCursor(FALSE) is balanced by ShowCursor(TRUE) there.
void Form1::Form_Load() {
    set_Height(0);
    set_Width(0);
    eye_x = 0;
    eye_y = 0;
    eye_z = 18;
    view_angle = 100;
    opengl_ayarlar1();
    hook_wheel(Picture1.hWnd());
    forms::App::set_TaskVisible(false);
    ShowCursor(FALSE);
    Move(0, 0, forms::Screen::Width(), forms::Screen::Height());
}

// otoc rebuilds the model-view and paints, Pohled then fits the projection to the new size, and
// the paint after it shows the result. The notices are centred using half of 610x80: on 1024x768
// they land at left 207, top 344.
void Form1::Form_Resize() {
    Picture1.set_Width(ScaleWidth());
    Picture1.set_Height(ScaleHeight());
    otoc();
    Pohled();
    Picture1_Paint();
    for (forms::PictureBox* notice : {&Foto_Dusuk_Mesaj, &Foto_Orta_Mesaj}) {
        notice->set_Left(float(double(ScaleWidth()) / 2 - 305));
        notice->set_Top(float(double(ScaleHeight()) / 2 - 40));
        notice->set_Width(610);
        notice->set_Height(80);
    }
}

void Form1::Form_Activate() {
    SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Picture1.SetFocus();
}

// Losing activation ends the viewer, just as unloading does, because exit_sequence never returns.
void Form1::Form_Deactivate() { exit_sequence(); }
void Form1::Form_Unload(std::int16_t&) { exit_sequence(); }
void Form1::Form_Terminate() { exit_sequence(); }

// The wheel hook is removed and the cursor restored before the program ends.
void Form1::exit_sequence() {
    unhook_wheel(Picture1.hWnd());
    ShowCursor(TRUE);
    forms::End();
}

// n is the length GetSystemDirectoryA wrote, so Left keeps only that prefix and drops the zero
// padding of the 145-byte buffer.
void Form1::ekran_koruyucu_yap() {
    char buffer[145] = {};
    UINT n = GetSystemDirectoryA(buffer, 145);
    std::string system_dir = forms::Left(std::string(buffer, sizeof buffer), long(n));
    std::string source = forms::App::Path() + "\\" + forms::App::EXEName() + ".exe";
    std::string target = system_dir + "\\" + forms::App::EXEName() + ".scr";
    forms::FileCopy(source, target);
}

}  // namespace viewer
