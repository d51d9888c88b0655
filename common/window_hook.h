// Putting a window procedure of our own in front of a window's current one.
#pragma once
#include "win/win.h"

// Installs proc as the window's procedure; returns the previous procedure's
// address (0 when the window is not ours or does not exist).
inline LONG replace_window_proc(HWND window, WNDPROC proc) {
    return SetWindowLongA(window, GWL_WNDPROC, wndproc_address(proc));
}
