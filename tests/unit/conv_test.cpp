/*
 * Checks the runtime conversions the shell relies on: Val reading the number at the start of a
 * text, CLng and CInt rounding halves to even and failing with kOverflow outside their ranges, the
 * range of CSng, the byte-based text functions and Format000 padding. failure_number runs a call
 * and yields the runtime error number it fails with, or 0 when the call succeeds.
 */
#include "forms/conv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "failure.h"
#include "test_support.h"

namespace {

using testsupport::failure_number;

TEST(Val, ReadsTheNumberAtTheStartOfATextSkippingBlanksAnywhere) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"", 0},           {"1234", 1234},   {" 12 34", 1234}, {"12 34", 1234},   {"-5", -5},
        {"12.5", 12.5},    {":1234", 0},     {"1234abc", 1234}, {"\t1\n2", 12},   {"abc", 0},
        {"1.2.3", 1.2},    {"+7", 7},
    };
    // The colon in ":1234" ends the number at once, giving 0; in "1.2.3" the second point ends it,
    // giving 1.2.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(forms::Val(c.text), c.value) << '"' << c.text << '"';
}

TEST(Conversions, RoundHalfToEvenAndFailWithOverflowOutsideTheRange) {
    EXPECT_EQ(forms::CLng(12.5), 12);
    EXPECT_EQ(forms::CLng(13.5), 14);
    // Half to even holds for negatives too: -2.5 goes to -2, not -3.
    EXPECT_EQ(forms::CLng(-2.5), -2);
    EXPECT_EQ(forms::CLng(2147483647.0), 2147483647);
    EXPECT_EQ(forms::CLng(-2147483648.0), INT32_MIN);
    EXPECT_EQ(forms::CInt(32767), 32767);
    // -32768.5 rounds to the even -32768 and stays in range, while 32767.5 rounds to 32768 and
    // overflows.
    EXPECT_EQ(forms::CInt(-32768.5), -32768);
    EXPECT_EQ(forms::CInt(15.0), 15);
    EXPECT_EQ(forms::CInt(14.5), 14);

    EXPECT_EQ(failure_number([] { forms::CLng(2147483648.0); }), forms::kOverflow);
    EXPECT_EQ(failure_number([] { forms::CLng(-2147483649.0); }), forms::kOverflow);
    EXPECT_EQ(failure_number([] { forms::CLng(forms::Val("12345678901")); }), forms::kOverflow);
    EXPECT_EQ(failure_number([] { forms::CInt(32767.5); }), forms::kOverflow);
    // add16 is 16-bit addition: one past 32767 overflows rather than wrapping.
    EXPECT_EQ(failure_number([] { forms::add16(32767, 1); }), forms::kOverflow);
    EXPECT_EQ(forms::add16(32766, 1), 32767);
}

TEST(Conversions, SingleKeepsSmallValuesAndOverflowsBeyondItsRange) {
    EXPECT_EQ(forms::CSng(0.00321), 0.00321f);
    EXPECT_EQ(failure_number([] { forms::CSng(1e39); }), forms::kOverflow);
    EXPECT_EQ(failure_number([] { forms::CSng(-1e39); }), forms::kOverflow);
}

TEST(TextFunctions, WorkOnBytesAndRejectNegativeLengths) {
    EXPECT_EQ(forms::UCase("/s"), "/S");
    EXPECT_EQ(forms::Mid("/p 1234", 3), " 1234");
    EXPECT_EQ(forms::Mid("/p", 3), "");
    EXPECT_EQ(forms::Left("/p 1234", 2), "/p");
    EXPECT_EQ(forms::Left("/p", 5), "/p");
    // A negative length is an invalid call, while a length past the end just returns the whole
    // text.
    EXPECT_EQ(failure_number([] { forms::Left("abc", -1); }), forms::kInvalidCall);
}

TEST(Format000, PadsToThreeDigitsAndNeverTruncates) {
    struct Case {
        double value;
        const char* text;
    };
    // Values of four or more digits keep all their digits.
    const Case cases[] = {{0, "000"}, {1, "001"}, {42, "042"}, {999, "999"}, {1000, "1000"}, {65535, "65535"}};
    for (const Case& c : cases) EXPECT_EQ(forms::Format000(c.value), c.text) << c.value;
}

}  // namespace
