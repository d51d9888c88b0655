// GLdeklarace: the window that was active when the tour's watch was armed.
#pragma once
#include "win/win.h"

namespace viewer {
extern HWND start_window;
}
