// The preview form and the panel's window hook.
#include "shell/frm_onizleme.h"

#include "common/caption.h"
#include "common/embedded_picture.h"
#include "common/window_hook.h"
#include "forms/conv.h"
#include "shell/ekran_koru_yordam.h"

namespace shell {

namespace {
// The maker's web address shown in red on the panel.
constexpr const char* kWebAddress = "www.orvandel.example";
// Character set given to every panel label through set_label.
constexpr std::uint8_t kTurkishCharset = 162;

// Gives a label its whole look in one call: text, colour, a Times New Roman font of the given
// points and style, the charset, a transparent background and auto-size, then its place in twips.
void set_label(forms::Label& l, const char* text, forms::Colour colour, double points, bool bold, bool italic,
               float left, float top, float width, float height) {
    l.caption = text;
    l.fore_colour = colour;
    l.font = drv::Font{"Times New Roman", points, bold, italic};
    l.charset = kTurkishCharset;
    l.transparent = true;
    l.auto_size = true;
    l.store(left, top, width, height, true);
}
}  // namespace

// One preview form per process: the static is built on the first call, and preview_panel_proc
// reaches this same object through it.
FrmÖnizleme& FrmÖnizleme::instance() {
    static FrmÖnizleme form;
    return form;
}

// Five labels are created on Picture1 and so move with it when Form_Load gives Picture1 to the
// host window; Label1(2) is created on the form itself.
FrmÖnizleme::FrmÖnizleme()
    : forms::Form("FrmÖnizleme"),
      Timer1(*this, "Timer1", 400, true),
      Picture1(*this, nullptr, "Picture1"),
      Label1_0(*this, &Picture1, "Label1(0)"),
      Label1_1(*this, &Picture1, "Label1(1)"),
      Label1_3(*this, &Picture1, "Label1(3)"),
      Label1_5(*this, &Picture1, "Label1(5)"),
      Label1_4(*this, &Picture1, "Label1(4)"),
      Label1_2(*this, nullptr, "Label1(2)") {
    caption = kMainCaption;
    border = forms::FormBorder::None;
    back_colour = {0, 0, 0};
    scale = forms::ScaleMode::Twips;
    show_in_taskbar = false;
    icon = embedded_picture(assets::icon());
    store(1470, 4710, 2370, 2265);

    Picture1.border = forms::BoxBorder::None;
    Picture1.back_colour = {0, 0, 0};
    Picture1.scale = forms::ScaleMode::Twips;
    // Only a starting size: Form_Load resizes Picture1 to the host's client area.
    Picture1.store(120, 0, 2055, 1680, true);

    const forms::Colour white{255, 255, 255}, red{255, 0, 0};
    set_label(Label1_0, "Orvandel", white, 14.25, false, false, 480, 0, 1335, 315);
    // Label1(1) and Label1(2) start with no text.
    set_label(Label1_1, "", white, 14.25, false, false, 480, 240, 1260, 315);
    set_label(Label1_3, "Ekran Koruyucu", white, 9.75, false, false, 480, 720, 1305, 225);
    set_label(Label1_5, "( Ver.1.0.0.3 )", white, 9.75, false, false, 600, 960, 1020, 225);
    set_label(Label1_4, kWebAddress, red, 14.25, true, false, 240, 1320, 1635, 330);
    set_label(Label1_2, "", white, 14.25, true, true, 0, 0, 75, 330);

    // Each tick runs Timer1_Timer, which polls whether the preview must end.
    Timer1.Tick = [this] { Timer1_Timer(); };
}

// Order matters: the hook goes on first so a WM_CLOSE to the panel is caught from the moment it is
// shown in the host; the size uses the twips per pixel that Main set before loading this form.
void FrmÖnizleme::Form_Load() {
    using namespace EkranKoruYordam;
    hook_preview_panel(Picture1.hWnd());
    GetClientRect(HWND(preview_parent), &preview_rect);
    // The host's client rect is in pixels; the 64-bit product cannot overflow, and CLng fails with
    // an overflow outside the long range. At 15 twips per pixel, a 152-pixel width gives 2280
    // twips.
    std::int64_t w = std::int64_t(preview_rect.right - preview_rect.left) * twips_per_pixel_x;
    std::int64_t h = std::int64_t(preview_rect.bottom - preview_rect.top) * twips_per_pixel_y;
    Picture1.Move(0, 0, float(forms::CLng(double(w))), float(forms::CLng(double(h))));
    SetParent(Picture1.hWnd(), HWND(preview_parent));
    // -1 marks the panel as live in the host; preview_panel_proc sets it back to 0 on WM_CLOSE,
    // and the next tick then unloads the form.
    preview_active = -1;
}

// Puts the panel's own window procedure back before the form goes.
void FrmÖnizleme::Form_Unload(std::int16_t&) { EkranKoruYordam::unhook_preview_panel(Picture1.hWnd()); }

void FrmÖnizleme::Timer1_Timer() {
    using namespace EkranKoruYordam;
    // A zero handle or a destroyed host both make IsWindow return 0.
    BOOL alive = IsWindow(HWND(preview_parent));
    // On X any client may destroy the panel inside the host: with nothing
    // left to show, the preview ends as it does when the host goes.
    if (alive == 0 || preview_active != -1 || IsWindow(Picture1.hWnd()) == 0) Unload();
}

}  // namespace shell

namespace EkranKoruYordam {

// -1 while the panel is shown in the host, 0 before Form_Load and after WM_CLOSE.
std::int16_t preview_active = 0;
RECT preview_rect;
// 0 means no hook is installed; both unhook_preview_panel and preview_panel_proc test it.
LONG saved_panel_proc = 0;

// Keeps the previous procedure so that messages can be passed on to it and it can be restored
// later.
void hook_preview_panel(HWND window) { saved_panel_proc = replace_window_proc(window, preview_panel_proc); }

// A second call returns at the zero test, and resetting to 0 makes preview_panel_proc stop
// forwarding.
void unhook_preview_panel(HWND window) {
    if (saved_panel_proc == 0) return;
    SetWindowLongA(window, GWL_WNDPROC, saved_panel_proc);
    saved_panel_proc = 0;
}

LRESULT preview_panel_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Once unhooked there is no procedure to forward to, so the message is answered with 0.
    if (saved_panel_proc == 0) return 0;
    // WM_CLOSE is not forwarded: the panel is taken back onto the hidden form, so the host's close
    // does not destroy it, and the timer unloads the form on its next tick.
    if (message == WM_CLOSE) {
        auto& form = shell::FrmÖnizleme::instance();
        SetParent(form.Picture1.hWnd(), form.hWnd());
        preview_active = 0;
        return 0;
    }
    return CallWindowProcA(saved_panel_proc, window, message, wParam, lParam);
}

}  // namespace EkranKoruYordam
