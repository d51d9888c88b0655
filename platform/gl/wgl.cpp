/*
 * Hands out device contexts that each stand for one window, and ties each to that window's serial
 * so that a handle stops working once its window is destroyed, even if the HWND value is later
 * reused. Every GDI and WGL call here first looks its HDC up through dc(), which refuses unknown
 * or stale handles, and then passes the work to the driver. The calls must come in order: GetDC,
 * then ChoosePixelFormat, then SetPixelFormat once; only after that do wglCreateContext and
 * SwapBuffers succeed. The palette calls only hand out handles.
 */
#include "gl/wgl.h"

#include <map>

#include "drv/driver.h"
#include "win/window_table.h"

namespace {
struct Dc {
    HWND hwnd;
    std::uint64_t window;  // the window's serial: the context is its alone
    // 0 means no format is set yet. SetPixelFormat accepts a format only while this is 0, and
    // SwapBuffers and wglCreateContext refuse to work while it is 0.
    int format = 0;
};
// Entries are never erased. A stale entry is recognised by its serial, not by being removed.
std::map<HDC, Dc> g_dcs;
// The latest DC of each window. GetDC reuses it only while the serial stored in its Dc still
// matches the window's current serial.
std::map<HWND, HDC> g_dc_of_window;
// Handles count up from a fixed start and are never handed out twice in one run.
HDC g_next_dc = 0x0D000010;
HPALETTE g_next_palette = 0x0E000010;
std::uint64_t g_swaps = 0;

// Returns null for a handle GetDC never issued. It also returns null when the window's current
// serial differs from the stored one, which covers a destroyed window and an HWND taken over by a
// newer window.
Dc* dc(HDC h) {
    auto it = g_dcs.find(h);
    if (it == g_dcs.end()) return nullptr;
    if (win::window_serial(it->second.hwnd) != it->second.window) return nullptr;  // the window is gone
    return &it->second;
}
}  // namespace

// Example: a window with serial 7 gets a new handle on the first call and the same handle on later
// calls. If the HWND is reused by a window with serial 9, the stored Dc no longer matches, so a
// fresh handle is made, and the old one then fails in dc().
HDC GetDC(HWND hwnd) {
    std::uint64_t serial = win::window_serial(hwnd);
    if (!serial) return 0;
    auto it = g_dc_of_window.find(hwnd);
    if (it != g_dc_of_window.end() && g_dcs[it->second].window == serial) return it->second;
    HDC h = g_next_dc++;
    g_dcs[h] = Dc{hwnd, serial};
    g_dc_of_window[hwnd] = h;
    return h;
}

// The request fields are passed to the driver, which picks the format number. A request without
// PFD_SUPPORT_OPENGL gets 0.
int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* r) {
    Dc* d = dc(hdc);
    if (!d || !r) return 0;
    drv::PixelRequest req;
    req.double_buffer = (r->dwFlags & PFD_DOUBLEBUFFER) != 0;
    req.rgba = r->iPixelType == PFD_TYPE_RGBA;
    req.colour_bits = r->cColorBits;
    req.depth_bits = r->cDepthBits;
    req.alpha_bits = r->cAlphaBits;
    req.stencil_bits = r->cStencilBits;
    req.accum_bits = r->cAccumBits;
    if (!(r->dwFlags & PFD_SUPPORT_OPENGL)) return 0;
    return drv::choose_pixel_format(d->hwnd, req);
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    Dc* d = dc(hdc);
    // A second set on the same DC is refused, as is a format the driver says does not fit the
    // window. The descriptor argument is ignored.
    if (!d || d->format != 0 || !drv::window_fits_format(d->hwnd, format)) return FALSE;
    d->format = format;
    return TRUE;
}

int GetPixelFormat(HDC hdc) {
    Dc* d = dc(hdc);
    return d ? d->format : 0;
}

// The format count is returned even when out is null or too small, so a caller can ask for the
// count first. An unknown format gives 0. Shift and aux fields stay zero because the descriptor is
// cleared first.
int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* out) {
    if (!dc(hdc)) return 0;
    int count = drv::pixel_format_count();
    drv::PixelFormatInfo info;
    if (!out || bytes < sizeof(PIXELFORMATDESCRIPTOR)) return count;
    if (!drv::describe_pixel_format(format, &info)) return 0;
    *out = PIXELFORMATDESCRIPTOR{};
    out->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    out->nVersion = 1;
    out->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (info.double_buffer ? PFD_DOUBLEBUFFER : 0);
    out->iPixelType = PFD_TYPE_RGBA;
    out->cColorBits = BYTE(info.colour_bits);
    out->cRedBits = BYTE(info.red_bits);
    out->cGreenBits = BYTE(info.green_bits);
    out->cBlueBits = BYTE(info.blue_bits);
    out->cAlphaBits = BYTE(info.alpha_bits);
    out->cAccumBits = BYTE(info.accum_bits);
    out->cDepthBits = BYTE(info.depth_bits);
    out->cStencilBits = BYTE(info.stencil_bits);
    out->iLayerType = PFD_MAIN_PLANE;
    return count;
}

BOOL SwapBuffers(HDC hdc) {
    Dc* d = dc(hdc);
    if (!d || !d->format) return FALSE;
    drv::swap_buffers(d->hwnd);
    // The count goes up only for swaps that were passed to the driver.
    ++g_swaps;
    return TRUE;
}

std::uint64_t swap_count() { return g_swaps; }

HGLRC wglCreateContext(HDC hdc) {
    Dc* d = dc(hdc);
    if (!d || !d->format) return 0;
    return drv::create_context(d->format);
}

// A null context returns FALSE here and reaches no driver call.
BOOL wglMakeCurrent(HDC hdc, HGLRC context) {
    Dc* d = dc(hdc);
    if (!d || !context) return FALSE;
    return drv::make_current(d->hwnd, context) ? TRUE : FALSE;
}

// Each non-null request gets a new handle. Selecting and realizing a palette have no effect and
// return 0.
HPALETTE CreatePalette(const LOGPALETTE* palette) { return palette ? g_next_palette++ : 0; }
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) { return 0; }
UINT RealizePalette(HDC) { return 0; }
