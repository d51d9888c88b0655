// Drawing on a window's own surface: rectangles, lines, ellipses, RGB images
// (converted to the visual's pixel layout) and anti-aliased text through Xft.
#include <X11/Xft/Xft.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "drv/driver.h"
#include "x11_internal.h"

namespace drv {
using namespace x11;

namespace {
// Fonts opened so far, keyed by family, point size, bold and italic. A failed open is stored as
// null too, so the same request is not retried; release_fonts closes each non-null entry.
std::map<std::tuple<std::string, double, bool, bool>, XftFont*> g_fonts;

XftFont* open_font(const Font& f) {
    auto key = std::make_tuple(f.family, f.points, f.bold, f.italic);
    auto it = g_fonts.find(key);
    if (it != g_fonts.end()) return it->second;
    State& s = st();
    // Points become pixels at the display's dpi: 9 points at 96 dpi gives 9 * 96 / 72 = 12 pixels.
    double pixels = f.points * s.dpi / 72.0;
    XftFont* font = XftFontOpen(s.dpy, s.screen, XFT_FAMILY, XftTypeString, f.family.c_str(), XFT_PIXEL_SIZE,
                                XftTypeDouble, pixels, XFT_WEIGHT, XftTypeInteger,
                                f.bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, XFT_SLANT, XftTypeInteger,
                                f.italic ? XFT_SLANT_ITALIC : XFT_SLANT_ROMAN, nullptr);
    // Stored even when null, so callers keep getting null for that key until release_fonts clears
    // the cache.
    g_fonts[key] = font;
    return font;
}

}  // namespace

// Called from close() before the display is closed, since XftFontClose needs the connection.
void x11::release_fonts() {
    for (auto& [key, font] : g_fonts)
        if (font) XftFontClose(st().dpy, font);
    g_fonts.clear();
}

void fill_rect(WindowId w, int x, int y, int width, int height, Rgb c) {
    // Casting a negative size to unsigned would give a huge rectangle, so empty or negative sizes
    // draw nothing.
    if (width <= 0 || height <= 0) return;
    State& s = st();
    XSetForeground(s.dpy, s.gc, pixel_of(c.r, c.g, c.b));
    XFillRectangle(s.dpy, w, s.gc, x, y, unsigned(width), unsigned(height));
}

void draw_line(WindowId w, int x1, int y1, int x2, int y2, Rgb c) {
    State& s = st();
    XSetForeground(s.dpy, s.gc, pixel_of(c.r, c.g, c.b));
    XDrawLine(s.dpy, w, s.gc, x1, y1, x2, y2);
}

void fill_ellipse(WindowId w, int x, int y, int width, int height, Rgb c) {
    State& s = st();
    XSetForeground(s.dpy, s.gc, pixel_of(c.r, c.g, c.b));
    // X arc angles are in 64ths of a degree, so 0 to 360 * 64 is the full ellipse.
    XFillArc(s.dpy, w, s.gc, x, y, unsigned(width), unsigned(height), 0, 360 * 64);
}

// rgb holds width * height * 3 bytes, row after row. Only the part inside the clip is sent: an
// image at (10, 10) of 100x50 with clip (0, 0, 50, 30) gives x0 = 10, y0 = 10, x1 = 50, y1 = 30, a
// 40x20 piece.
void draw_image(WindowId w, int x, int y, int width, int height, const std::uint8_t* rgb, int clip_x, int clip_y,
                int clip_w, int clip_h) {
    State& s = st();
    // Intersect the image with the clip rectangle.
    int x0 = std::max(x, clip_x), y0 = std::max(y, clip_y);
    int x1 = std::min(x + width, clip_x + clip_w), y1 = std::min(y + height, clip_y + clip_h);
    if (x1 <= x0 || y1 <= y0) return;
    int cw = x1 - x0, ch = y1 - y0;
    XImage* img = XCreateImage(s.dpy, s.visual, unsigned(s.depth), ZPixmap, 0, nullptr, unsigned(cw), unsigned(ch),
                               32, 0);
    if (!img) return;
    // The buffer is sized from bytes_per_line, so each row keeps the padding that XCreateImage
    // chose for 32-bit alignment.
    img->data = static_cast<char*>(std::malloc(std::size_t(img->bytes_per_line) * ch));
    if (!img->data) {
        XDestroyImage(img);
        return;
    }
    Visual* v = s.visual;
    // When the visual is 32 bits per pixel with red, green and blue in 0xRRGGBB order, pixels are
    // written directly. Otherwise each one goes through pixel_of and XPutPixel, which is slower.
    bool fast = (v->c_class == TrueColor) && img->bits_per_pixel == 32 && v->red_mask == 0xFF0000 &&
                v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    for (int row = 0; row < ch; ++row) {
        // In the example above, row 0 reads source row y0 - y = 0 starting at column x0 - x = 0; a
        // clip starting at x = 30 would skip 20 source pixels, or 60 bytes.
        const std::uint8_t* src = rgb + (std::size_t(y0 - y + row) * width + (x0 - x)) * 3;
        if (fast) {
            auto* dst = reinterpret_cast<std::uint32_t*>(img->data + std::size_t(row) * img->bytes_per_line);
            for (int col = 0; col < cw; ++col, src += 3)
                dst[col] = std::uint32_t(src[0]) << 16 | std::uint32_t(src[1]) << 8 | src[2];
        } else {
            for (int col = 0; col < cw; ++col, src += 3) XPutPixel(img, col, row, pixel_of(src[0], src[1], src[2]));
        }
    }
    XPutImage(s.dpy, w, s.gc, img, 0, 0, x0, y0, unsigned(cw), unsigned(ch));
    XDestroyImage(img);  // frees data too
}

// y is the top of the text; the baseline is placed at y + ascent. The draw object and colour are
// made and freed on every call.
void draw_text(WindowId w, int x, int y, const Font& font, Rgb c, const std::string& utf8) {
    State& s = st();
    XftFont* f = open_font(font);
    if (!f) return;
    XftDraw* d = XftDrawCreate(s.dpy, w, s.visual, s.colormap);
    if (!d) return;
    // Multiplying by 257 maps 0..255 onto 0..65535 (255 * 257 = 65535); alpha is fully opaque.
    XRenderColor rc{static_cast<unsigned short>(c.r * 257), static_cast<unsigned short>(c.g * 257),
                    static_cast<unsigned short>(c.b * 257), 0xFFFF};
    XftColor colour;
    XftColorAllocValue(s.dpy, s.visual, s.colormap, &rc, &colour);
    XftDrawStringUtf8(d, &colour, f, x, y + f->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                      int(utf8.size()));
    XftColorFree(s.dpy, s.visual, s.colormap, &colour);
    XftDrawDestroy(d);
}

// width is the advance of the whole string. height is the font's ascent plus descent, the same for
// any string. Both are 0 when the font cannot be opened.
void text_extent(const Font& font, const std::string& utf8, int* width, int* height) {
    State& s = st();
    XftFont* f = open_font(font);
    if (!f) {
        *width = *height = 0;
        return;
    }
    XGlyphInfo g;
    XftTextExtentsUtf8(s.dpy, f, reinterpret_cast<const FcChar8*>(utf8.data()), int(utf8.size()), &g);
    *width = g.xOff;
    *height = f->ascent + f->descent;
}

}  // namespace drv
