// GLinicializace: pixel format, the fatal error box, a palette for
// palette-based formats, and the mouse-wheel hook on the drawing surface.
#pragma once
#include <string>

#include "win/win.h"

namespace viewer {

extern LONG saved_wheel_proc;  // Picture1's procedure before the hook

void set_pixel_format(HDC hdc);
[[noreturn]] void fatal_error(const std::string& text);
void setup_palette(HDC hdc);

void hook_wheel(HWND window);
void unhook_wheel(HWND window);
LRESULT wheel_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace viewer
