// The command line as the start-up procedure reads it: the switch that picks
// the mode, and the window handle that follows the switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "forms/forms.h"
#include "shell/ekran_koru_yordam.h"
#include "test_support.h"

namespace {

using testsupport::failure_number;

// Sets the command line as the program would get it from these arguments.
void set_arguments(std::vector<std::string> args) {
    args.insert(args.begin(), "orvandel");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    forms::set_command(int(args.size()), argv.data());
}

TEST(CommandLine, SwitchPicksTheMode) {
    struct Case {
        std::vector<std::string> args;
        const char* mode;
    };
    const Case cases[] = {
        {{}, "/S"},           {{"/s"}, "/S"},          {{"/S"}, "/S"},      {{"/scr"}, "/S"},
        {{"/s", "12345"}, "/S"}, {{"/s 12345"}, "/S"}, {{"/c"}, "/C"},      {{"/c:1234"}, "/C"},
        {{"/C"}, "/C"},       {{"/p", "1234"}, "/P"},  {{"/p:1234"}, "/P"}, {{"/a", "1234"}, "/A"},
        // Anything else selects no mode at all.
        {{"/"}, "/"},         {{"x"}, "X"},            {{"-s"}, "-S"},      {{"/x"}, "/X"},
    };
    for (const Case& c : cases) {
        set_arguments(c.args);
        EXPECT_EQ(EkranKoruYordam::mode_switch(forms::Command()), c.mode) << '"' << forms::Command() << '"';
    }
}

TEST(CommandLine, WindowHandleIsReadAfterTheTwoCharacterSwitch) {
    struct Case {
        std::vector<std::string> args;
        std::int32_t handle;
    };
    const Case cases[] = {
        {{"/p", "1234"}, 1234},
        {{"/p 1234"}, 1234},
        {{"/p"}, 0},            // nothing follows
        {{"/p:1234"}, 0},       // the colon is no part of a number
        {{"/p", "12", "34"}, 1234},  // blanks inside the number are skipped
        {{"/p", "-5"}, -5},
        {{"/p", "12.5"}, 12},   // halves round to the even neighbour
        {{"/p", "13.5"}, 14},
        {{"/p", "2147483647"}, 2147483647},
        {{"/p", "-2147483648"}, INT32_MIN},
        {{"/a", "1234"}, 1234},
        {{"/P", "77x"}, 77},
        {{}, 0},
    };
    for (const Case& c : cases) {
        set_arguments(c.args);
        std::int32_t handle = -99;
        EXPECT_EQ(failure_number([&] { handle = EkranKoruYordam::read_window_handle(); }), 0)
            << '"' << forms::Command() << '"';
        EXPECT_EQ(handle, c.handle) << '"' << forms::Command() << '"';
    }
}

TEST(CommandLine, WindowHandleBeyondTheLongRangeIsAnOverflowFailure) {
    for (const char* number : {"12345678901", "2147483648", "-2147483649"}) {
        set_arguments({"/p", number});
        EXPECT_EQ(failure_number([] { EkranKoruYordam::read_window_handle(); }), forms::kOverflow) << number;
    }
}

}  // namespace
