// Number reading, rounding conversions and the few text functions of the
// forms runtime that the program uses.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace forms {

// Reads a number from the start of a text: blanks, tabs and line feeds are
// skipped wherever they stand; then an optional sign, decimal digits and an
// optional fractional part. Reading stops at the first character that cannot
// continue the number; a text with no number at its start reads as 0.
double Val(std::string_view text);

// Round to the nearest whole number, an exact half to the even neighbour.
double round_half_even(double v);

// Conversions with rounding half to even; a value outside the target range
// raises an overflow failure.
std::int16_t CInt(double v);
std::int32_t CLng(double v);
// Double to single precision; a finite value beyond the single range overflows.
float CSng(double v);

// 16-bit integer addition that fails on overflow, as the runtime's integer
// arithmetic does.
std::int16_t add16(std::int16_t a, std::int16_t b);

// Text functions. Texts are byte strings (UTF-8 for captions); Left/Mid count
// bytes, which is what the program's ASCII command lines and registry data need.
std::string UCase(std::string_view s);
std::string Left(std::string_view s, long n);          // n < 0 is an invalid-call failure
std::string Mid(std::string_view s, long start1);      // from 1-based start to the end
std::string Space(long n);
// A number written by the format "000": rounded half to even, at least three
// digits with leading zeros, no fraction.
std::string Format000(double v);

}  // namespace forms
