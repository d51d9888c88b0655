// GLinicializace: pixel format, fatal error box, palette, and the wheel hook
// that Picture1 carries for the whole run of the viewer.
#include "viewer/gl_inicializace.h"

#include <cmath>

#include "common/window_hook.h"
#include "failure.h"
#include "forms/conv.h"
#include "forms/forms.h"
#include "gl/wgl.h"
#include "viewer/form1.h"

namespace viewer {

LONG saved_wheel_proc = 0;

void set_pixel_format(HDC hdc) {
    PIXELFORMATDESCRIPTOR request{};
    request.nSize = 40;
    request.nVersion = 2;
    request.dwFlags = PFD_DOUBLEBUFFER | PFD_SUPPORT_OPENGL;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = 24;
    request.cDepthBits = 24;
    request.iLayerType = PFD_MAIN_PLANE;
    std::int16_t index = forms::CInt(ChoosePixelFormat(hdc, &request));
    if (index == 0) fatal_error("Could not retrieve pixel format!");
    SetPixelFormat(hdc, index, &request);
}

void fatal_error(const std::string& text) {
    std::string title = std::string("Fatal Error In ") + forms::App::Title;
    MessageBoxA(0, ("Fatal Error: " + text).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    forms::End();
}

void setup_palette(HDC hdc) {
    PIXELFORMATDESCRIPTOR descriptor{};
    int index = GetPixelFormat(hdc);
    DescribePixelFormat(hdc, index, 40, &descriptor);
    if (!(descriptor.dwFlags & PFD_NEED_PALETTE)) return;
    struct {
        WORD palVersion;
        WORD palNumEntries;
        PALETTEENTRY entries[256];
    } palette{};
    // Room for 256 entries: formats of up to 8 colour bits.
    int entries = int(std::lround(std::pow(2.0, descriptor.cColorBits)));
    if (entries > 256) forms::fail(forms::kSubscriptOutOfRange, "Subscript out of range");
    palette.palVersion = 0x300;
    palette.palNumEntries = WORD(entries);
    for (int i = 0; i < entries; ++i) palette.entries[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    HPALETTE handle = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
    if (handle != 0) {
        SelectPalette(hdc, handle, FALSE);
        RealizePalette(hdc);
    }
}

void hook_wheel(HWND window) { saved_wheel_proc = replace_window_proc(window, wheel_window_proc); }

void unhook_wheel(HWND window) {
    // With no previous procedure there is nothing to put back; the layer
    // refuses an empty procedure as well.
    if (saved_wheel_proc == 0) return;
    SetWindowLongA(window, GWL_WNDPROC, saved_wheel_proc);
}

LRESULT wheel_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEWHEEL) forms::skip_on_failure([&] { Form1::instance().scroll_move(wParam); });
    LRESULT result = 0;
    forms::skip_on_failure([&] { result = CallWindowProcA(saved_wheel_proc, window, message, wParam, lParam); });
    return result;
}

}  // namespace viewer
