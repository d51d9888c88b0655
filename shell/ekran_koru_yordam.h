// EkranKoruYordam: the start-up procedure and its helpers, the preview
// panel's window hook, and the password and registry helpers.
#pragma once
#include <cstdint>
#include <string>

#include "win/win.h"

namespace EkranKoruYordam {

extern std::int16_t twips_per_pixel_x;
extern std::int16_t twips_per_pixel_y;
extern std::int32_t preview_parent;
extern std::int16_t preview_active;
extern RECT preview_rect;
extern LONG saved_panel_proc;

void Main();
// The switch that selects the mode: the command line's first two characters
// in capitals; an empty command line starts the screen saver ("/S").
std::string mode_switch(const std::string& command);
std::int16_t caption_window_absent(const std::string& caption);
void change_password();
// The window handle written after the two-character switch.
std::int32_t read_window_handle();

void hook_preview_panel(HWND window);
void unhook_preview_panel(HWND window);
LRESULT preview_panel_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

std::int16_t verify_password();
std::int16_t password_enabled();
std::string read_registry_value(const std::int32_t& root, const std::string& subkey, const std::string& value_name);

}  // namespace EkranKoruYordam
