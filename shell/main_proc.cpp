// Start-up: the screen's twips per pixel, then the mode that the command
// line's switch selects.
#include "common/caption.h"
#include "forms/conv.h"
#include "forms/forms.h"
#include "shell/ekran_koru_yordam.h"
#include "shell/frm_ayarlar.h"
#include "shell/frm_onizleme.h"
#include "win/password.h"
#include "viewer/form1.h"

namespace EkranKoruYordam {

// Set once at the start of Main, before any form loads; Form_Load multiplies pixel sizes by them.
std::int16_t twips_per_pixel_x = 0;
std::int16_t twips_per_pixel_y = 0;
// The host window handle from the command line for /P and /A, or 0 when none follows.
std::int32_t preview_parent = 0;

// Mid from position 3 drops the two-character switch: "/p 1234" gives " 1234". Val skips blanks
// and stops at the first non-number, so "/p:1234" gives 0. CLng rounds halves to even and fails
// with an overflow outside the long range.
std::int32_t read_window_handle() {
    std::string rest = forms::Mid(forms::Command(), 3);
    double number = forms::Val(rest);
    return forms::CLng(number);
}

// -1 when no window carries the caption, 0 when one does; Main returns early in that case, so a
// second /S run opens no second viewer.
std::int16_t caption_window_absent(const std::string& caption) {
    HWND found = FindWindowA(nullptr, caption.c_str());
    return found == 0 ? std::int16_t(-1) : std::int16_t(0);
}

void change_password() {
    preview_parent = read_window_handle();
    auto PwdChangePasswordA = password_service::change_password_entry();
    PwdChangePasswordA("SCRSAVE", preview_parent, 0, 0);
}

// An empty command line means /S. Otherwise only the first two characters count, uppercased, so
// "/scr" gives "/S". Switches that Main does not match make it do nothing.
std::string mode_switch(const std::string& command) {
    std::string sw = forms::UCase(forms::Left(command, 2));
    if (sw.empty()) sw = "/S";
    return sw;
}

// The twips per pixel come first because the /P path uses them as soon as the preview form loads.
void Main() {
    twips_per_pixel_x = forms::CInt(forms::Screen::TwipsPerPixelX());
    twips_per_pixel_y = forms::CInt(forms::Screen::TwipsPerPixelY());
    std::string sw = mode_switch(forms::Command());
    if (sw == "/C") {
        shell::FrmAyarlar::instance().Show();
    } else if (sw == "/S") {
        if (caption_window_absent(kMainCaption) == 0) return;
        viewer::Form1::instance().Show();
    } else if (sw == "/P") {
        preview_parent = read_window_handle();
        shell::FrmÖnizleme::instance().Load();
    } else if (sw == "/A") {
        change_password();
    }
}

}  // namespace EkranKoruYordam
