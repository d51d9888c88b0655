// The Windows window-manager, timer, cursor, message-box and kernel calls the
// program makes, served on X11. Handles are 32-bit as on 32-bit Windows: a
// window handle is the X window id. Window procedures are named by 32-bit
// "addresses" that this layer hands out (wndproc_address), so that
// SetWindowLongA/CallWindowProcA keep their 32-bit shape.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

using BOOL = std::int32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using WPARAM = std::int32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using HWND = std::uint32_t;
using HDC = std::uint32_t;
using HGLRC = std::uint32_t;
// The integer types of the Windows headers.
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A message's two 16-bit halves, as WM_MOUSEMOVE and WM_SIZE pack them.
constexpr LPARAM make_lparam(int low, int high) {
    return LPARAM((std::uint32_t(std::uint16_t(high)) << 16) | std::uint16_t(low));
}
constexpr std::int16_t lo_word(std::int32_t v) { return std::int16_t(std::uint32_t(v) & 0xFFFF); }
constexpr std::int16_t hi_word(std::int32_t v) { return std::int16_t((std::uint32_t(v) >> 16) & 0xFFFF); }

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr int GWL_WNDPROC = -4;

constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_MOUSEWHEEL = 0x020A;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// Virtual-key codes.
constexpr int VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
constexpr int VK_F1 = 0x70;  // VK_F1 .. VK_F24 follow in order
constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_RETURN = 0x0D, VK_SPACE = 0x20;

constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONERROR = 0x0010;  // the critical icon

// --- window procedures ---------------------------------------------------
// The 32-bit address by which a procedure is stored in a window.
LONG wndproc_address(WNDPROC proc);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG GetWindowLongA(HWND hwnd, int index);
LRESULT CallWindowProcA(LONG prev, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Delivers a message to a window's current procedure at once.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// --- windows ---------------------------------------------------------------
HWND FindWindowA(const char* class_name, const char* window_name);
HWND SetParent(HWND child, HWND new_parent);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL IsWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);

// --- cursor ------------------------------------------------------------------
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* p);
BOOL SetCursorPos(int x, int y);

// --- message box -------------------------------------------------------------
// Modal; also written to standard error. Returns IDOK (1).
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// --- kernel ------------------------------------------------------------------
UINT GetSystemDirectoryA(char* buffer, UINT size);

// --- timers (the message loop's own) --------------------------------------
using TimerCallback = std::function<void()>;
// Starts a timer with the given period (raised to the 10 ms minimum); returns its id.
UINT win_set_timer(UINT period_ms, TimerCallback cb);
void win_kill_timer(UINT id);
