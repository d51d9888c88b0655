// MessageBoxA: a small modal window of the layer with the text, an optional
// critical icon and an OK button. Return, Space, Escape, a click on OK or a
// close request dismiss it. The message is written to standard error as well,
// so that it is seen with no display and in logs.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "win/window_table.h"

namespace {

// Layout in pixels: the padding around each part, the side of the square icon, and the size of the
// OK button.
constexpr int kPad = 16;
constexpr int kIcon = 32;
constexpr int kButtonW = 80, kButtonH = 26;

// State of the one box on screen. bx and by are the top-left corner of the OK button inside the
// window. box_proc sets closed, and that ends the modal loop.
struct Box {
    HWND hwnd = 0;
    std::vector<std::string> lines;
    bool critical = false;
    bool closed = false;
    int width = 0, height = 0;
    int bx = 0, by = 0;
};
// Points at the Box on the stack of the running MessageBoxA, or is null. While it is set, a
// further MessageBoxA call shows no window.
Box* g_box = nullptr;

const drv::Font kFont{"DejaVu Sans", 9.0, false, false};

// Splits at '\n' and drops a trailing '\r', so "A\r\nB" gives "A" and "B", and "A\n" gives just
// "A". Empty text yields one empty line, so the box always has at least one text row.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    if (out.empty()) out.push_back("");
    return out;
}

// Redraws everything on each paint: the background, then the optional red circle with a white
// cross made three pixels thick by three shifted lines, then the text lines stepping by the height
// of "Ag" plus 2, then the button with a one-pixel blue border and "OK" centred in it.
void paint(Box& b) {
    drv::fill_rect(b.hwnd, 0, 0, b.width, b.height, {240, 240, 240});
    int tx = kPad;
    if (b.critical) {
        drv::fill_ellipse(b.hwnd, kPad, kPad, kIcon, kIcon, {200, 30, 30});
        for (int d = -1; d <= 1; ++d) {
            drv::draw_line(b.hwnd, kPad + 10 + d, kPad + 10, kPad + 22 + d, kPad + 22, {255, 255, 255});
            drv::draw_line(b.hwnd, kPad + 22 + d, kPad + 10, kPad + 10 + d, kPad + 22, {255, 255, 255});
        }
        tx += kIcon + kPad;
    }
    int lw, lh;
    drv::text_extent(kFont, "Ag", &lw, &lh);
    int y = kPad + 6;
    for (auto& line : b.lines) {
        drv::draw_text(b.hwnd, tx, y, kFont, {0, 0, 0}, line);
        y += lh + 2;
    }
    drv::fill_rect(b.hwnd, b.bx, b.by, kButtonW, kButtonH, {225, 225, 225});
    drv::draw_line(b.hwnd, b.bx, b.by, b.bx + kButtonW - 1, b.by, {0, 120, 215});
    drv::draw_line(b.hwnd, b.bx, b.by + kButtonH - 1, b.bx + kButtonW - 1, b.by + kButtonH - 1, {0, 120, 215});
    drv::draw_line(b.hwnd, b.bx, b.by, b.bx, b.by + kButtonH - 1, {0, 120, 215});
    drv::draw_line(b.hwnd, b.bx + kButtonW - 1, b.by, b.bx + kButtonW - 1, b.by + kButtonH - 1, {0, 120, 215});
    int ow, oh;
    drv::text_extent(kFont, "OK", &ow, &oh);
    drv::draw_text(b.hwnd, b.bx + (kButtonW - ow) / 2, b.by + (kButtonH - oh) / 2, kFont, {0, 0, 0}, "OK");
}

// Only sets closed, which the modal loop in MessageBoxA watches. A click counts only inside the
// button rectangle, whose right and bottom edges are excluded. Every message returns 0.
LRESULT box_proc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
    if (!g_box) return 0;
    switch (msg) {
        case WM_PAINT:
            paint(*g_box);
            break;
        case WM_KEYDOWN:
            if (wp == VK_RETURN || wp == VK_SPACE || wp == VK_ESCAPE) g_box->closed = true;
            break;
        case WM_LBUTTONDOWN: {
            int x = lo_word(lp), y = hi_word(lp);
            if (x >= g_box->bx && x < g_box->bx + kButtonW && y >= g_box->by && y < g_box->by + kButtonH)
                g_box->closed = true;
            break;
        }
        case WM_CLOSE:
            g_box->closed = true;
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// Always returns 1 (IDOK), including when no window is shown because the window layer is not
// started or another box is already open. Of the type bits, only the icon group is looked at.
int MessageBoxA(HWND, const char* text, const char* caption, UINT type) {
    std::string t = text ? text : "", c = caption ? caption : "";
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    std::fflush(stderr);
    if (!win::started() || g_box) return 1;

    Box box;
    box.lines = split_lines(t);
    box.critical = (type & 0xF0) == MB_ICONERROR;
    int text_w = 0, lh = 0;
    for (auto& line : box.lines) {
        int w, h;
        drv::text_extent(kFont, line, &w, &h);
        text_w = std::max(text_w, w);
        lh = h;
    }
    // Uses the same step of line height plus 2 that paint uses. lh is the height of the last line
    // measured.
    int text_h = int(box.lines.size()) * (lh + 2);
    int left = kPad + (box.critical ? kIcon + kPad : 0);
    // The width is at least 16+16+80+120 = 232. For example, a plain box with 300-pixel text is
    // 16+300+16 = 332 wide.
    box.width = std::max(left + text_w + kPad, 2 * kPad + kButtonW + 120);
    // Example: one line with lh 15 gives text_h 17, plus 6 = 23, so the height is 16+23+16+26+16 =
    // 97. A critical box uses max(23, 32) = 32 instead, giving 106.
    box.height = kPad + std::max(text_h + 6, box.critical ? kIcon : 0) + kPad + kButtonH + kPad;
    box.bx = (box.width - kButtonW) / 2;
    box.by = box.height - kPad - kButtonH;

    win::CreateParams p;
    drv::TopLevelStyle style;
    style.close_box_only = true;
    style.fixed_size = true;
    style.centred = true;
    // Centred on the primary monitor and inside the screen, as forms centred
    // on the screen are.
    int mx, my, mw, mh;
    drv::primary_monitor(&mx, &my, &mw, &mh);
    p.x = win::inside_screen(mx + (mw - box.width) / 2, box.width, drv::screen_width(), &style.at_right_edge);
    p.y = win::inside_screen(my + (mh - box.height) / 2, box.height, drv::screen_height(), &style.at_bottom_edge);
    p.width = box.width;
    p.height = box.height;
    p.background = {240, 240, 240};
    p.caption = c;
    p.proc = wndproc_address(box_proc);
    box.hwnd = win::create_window(p);
    drv::set_style(box.hwnd, style, box.width, box.height);
    // Set before the window is shown, so paint and input messages from then on reach this Box. It
    // is cleared after the window is destroyed, so box_proc ignores any later messages.
    g_box = &box;
    win::show_window(box.hwnd, true);
    drv::raise_topmost(box.hwnd);
    // The loop keeps running while the predicate is true, which is until box_proc sets closed.
    win::run_modal(box.hwnd, [&] { return !box.closed; });
    win::destroy_window(box.hwnd);
    g_box = nullptr;
    drv::flush();
    return 1;  // IDOK
}
