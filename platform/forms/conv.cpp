/*
 * Implements the runtime's number reading, rounding conversions and byte-based text helpers. Val
 * assembles the digits it accepts into a plain string and lets strtod evaluate it. CInt and CLng
 * round half to even first, then fail with kOverflow when the rounded value leaves the target
 * range. Left, Mid and Space raise kInvalidCall on a negative count or a start below 1 instead of
 * clamping.
 */
#include "forms/conv.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "failure.h"

namespace forms {

namespace {
bool skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
}  // namespace

double Val(std::string_view text) {
    std::string digits;  // the number as read, for strtod
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && skipped(text[i])) ++i;
    };
    skip();
    // A '+' is consumed but not copied, since strtod reads the digits unsigned anyway.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') digits += '-';
        ++i;
    }
    bool any_digit = false;
    bool seen_point = false;
    // Blanks are skipped between digits too, so " 1 2.5x" collects "12.5" and reads 12.5; a second
    // '.' ends the number.
    for (;;) {
        skip();
        if (i >= text.size()) break;
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any_digit = true;
        } else if (c == '.' && !seen_point) {
            digits += c;
            seen_point = true;
        } else {
            break;
        }
        ++i;
    }
    // Input such as "-" or "." yields no digits and reads as 0.
    if (!any_digit) return 0.0;
    double v = std::strtod(digits.c_str(), nullptr);
    // "-0" would give -0.0, which compares equal to 0.0 and is replaced by positive zero.
    return v == 0.0 ? 0.0 : v;  // no negative zero
}

double round_half_even(double v) {
    if (!std::isfinite(v)) return v;
    double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
    return r;
}

namespace {
template <class T>
T convert(double v, const char* type) {
    double r = round_half_even(v);
    // The range check uses the rounded value: CInt(32767.5) rounds to the even 32768 and
    // overflows, while CInt(-32768.5) rounds to -32768 and fits.
    if (std::isnan(r) || r < static_cast<double>(std::numeric_limits<T>::min()) ||
        r > static_cast<double>(std::numeric_limits<T>::max())) {
        fail(kOverflow, std::string("Overflow converting to ") + type);
    }
    return static_cast<T>(r);
}
}  // namespace

std::int16_t CInt(double v) { return convert<std::int16_t>(v, "Integer"); }
std::int32_t CLng(double v) { return convert<std::int32_t>(v, "Long"); }

float CSng(double v) {
    // A value just above the largest single can still round down to it on the cast; only a cast
    // that gives infinity overflows.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
        // Values that round to the largest single are still in range.
        float f = static_cast<float>(v);
        if (std::isinf(f)) fail(kOverflow, "Overflow converting to Single");
        return f;
    }
    return static_cast<float>(v);
}

std::int16_t add16(std::int16_t a, std::int16_t b) {
    // Adding in int cannot overflow, so 30000 + 3000 = 33000 is caught here.
    int s = int(a) + int(b);
    if (s < std::numeric_limits<std::int16_t>::min() || s > std::numeric_limits<std::int16_t>::max())
        fail(kOverflow, "Overflow in 16-bit integer arithmetic");
    return static_cast<std::int16_t>(s);
}

std::string UCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string Left(std::string_view s, long n) {
    if (n < 0) fail(kInvalidCall, "Invalid procedure call or argument");
    return std::string(s.substr(0, static_cast<std::size_t>(n)));
}

std::string Mid(std::string_view s, long start1) {
    if (start1 < 1) fail(kInvalidCall, "Invalid procedure call or argument");
    // A start past the end gives an empty text: Mid("abc", 4) is "", Mid("abc", 2) is "bc".
    if (static_cast<std::size_t>(start1) > s.size()) return {};
    return std::string(s.substr(static_cast<std::size_t>(start1 - 1)));
}

std::string Space(long n) {
    if (n < 0) fail(kInvalidCall, "Invalid procedure call or argument");
    return std::string(static_cast<std::size_t>(n), ' ');
}

std::string Format000(double v) {
    double r = round_half_even(v);
    // Rounding -0.4 gives -0.0, which would otherwise print as "-000".
    if (r == 0.0) r = 0.0;
    char buf[64];
    // The sign is written by hand so the width of three applies to the digits: -5 becomes "-005",
    // where "%03.0f" would give "-05".
    if (r < 0)
        std::snprintf(buf, sizeof buf, "-%03.0f", -r);
    else
        std::snprintf(buf, sizeof buf, "%03.0f", r);
    return buf;
}

}  // namespace forms
