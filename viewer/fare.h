// Cursor modules: Fare (the cursor position that mouse-look reads, and a
// cursor move), FareÖğren (cursor x and y as values) and FareGösterGizle
// (hide and show the cursor).
#pragma once
#include <cstdint>

#include "win/win.h"

namespace Fare {
extern POINT cursor_pos;
void read_cursor_pos();
void move_cursor(const std::int32_t& x, const std::int32_t& y);
}  // namespace Fare

namespace FareÖğren {
extern POINT query_pos;
extern std::int32_t query_result;
std::int32_t cursor_x();
std::int32_t cursor_y();
}  // namespace FareÖğren

namespace FareGösterGizle {
void cursor_hide();
void cursor_show();
}  // namespace FareGösterGizle
