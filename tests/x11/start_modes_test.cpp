// Start-up as a user (or the system) starts the program: the screen-saver
// switches, the switches that end at once and "/a", the help dialog of "/C",
// a window handle that cannot be read, and the single-instance rule of "/S".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets.h"
#include "common/caption.h"
#include "forms/picture.h"
// Xlib after the rest: its macros (None, Bool, ...) clash with their names.
#include "xvfb.h"
#include <X11/Xatom.h>

using namespace std::chrono_literals;
using testx::Program;
using testx::Xvfb;

namespace {

using testx::mapped_with_size;
using testx::wait_for_viewer;

// A top-level window of the test's own connection, never mapped.
Window make_foreign_window(Display* d, const std::string& title, bool wm_name, bool net_wm_name) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 100, 50, 0, 0, 0);
    if (wm_name) XStoreName(d, w, title.c_str());
    if (net_wm_name)
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XSync(d, False);
    return w;
}

}  // namespace

TEST(StartModes, EveryScreenSaverSwitchStartsTheViewer) {
    Xvfb x;
    Display* d = x.dpy();
    const std::vector<std::vector<std::string>> starts = {{}, {"/scr"}, {"/s", "12345"}};
    for (const auto& args : starts) {
        std::string shown = args.empty() ? "(none)" : args[0];
        {
            Program p(x, args);
            EXPECT_NE(wait_for_viewer(d, p), Window(0)) << shown << ": " << p.stderr_text();
            EXPECT_TRUE(p.running()) << shown;
        }
        // Its window has to be gone, or the next start would end at once.
        ASSERT_TRUE(testx::wait_until([&] { return testx::find_window(d, kMainCaption) == 0; })) << shown;
    }
}

TEST(StartModes, HelpDialogShowsTheKeyChartAndEndsWhenClosed) {
    Xvfb x;
    Display* d = x.dpy();
    Program p(x, {"/c"});
    Window w = 0;
    ASSERT_TRUE(testx::wait_until([&] {
        w = testx::find_window(d, kMainCaption);
        return mapped_with_size(d, w, 650, 241) || !p.running();
    })) << p.stderr_text();
    ASSERT_TRUE(mapped_with_size(d, w, 650, 241)) << p.stderr_text();

    // The chart is drawn from its top-left corner inside the picture box's
    // border. Compare it with the embedded picture: the chart has to be
    // there, not just any non-blank content.
    auto blob = assets::help_chart();
    forms::Picture chart = forms::decode_picture(blob.data, blob.size);
    ASSERT_GE(chart.width, 600);
    double best = 1e9;
    ASSERT_TRUE(testx::wait_until(
        [&] {
            testx::Grab g = testx::grab_window(d, w);
            if (g.width != 650 || g.height != 241) return false;
            best = std::min(best, testx::picture_difference(g, chart, 4, 4, 640, 230, 3));
            return best < 4;
        },
        5s))
        << "mean difference from the key chart: " << best;

    testx::send_close_request(d, w);
    ASSERT_TRUE(p.wait_exit(10s));
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
}

TEST(Modes, ViewerCoversTheScreenAndEndsWhenClosedFromOutside) {
    Xvfb x;
    Program p(x, {"/S"});
    Display* d = x.dpy();
    Window w = wait_for_viewer(d, p);
    ASSERT_NE(w, Window(0)) << p.stderr_text();
    // A close request from outside runs the exit sequence: the program ends.
    testx::send_close_request(d, w);
    ASSERT_TRUE(p.wait_exit(10s));
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
}

// A switch that selects no mode ends at once and quietly, whether there is a
// display or not.
TEST(Modes, OtherSwitchesEndAtOnceWithOrWithoutADisplay) {
    Xvfb x;
    for (const char* display : {"", "DISPLAY=", "DISPLAY=:4095"}) {
        std::vector<std::string> env;
        if (*display) env.push_back(display);
        for (const char* sw : {"/", "x", "-s", "/x"}) {
            Program p(x, {sw}, env);
            ASSERT_TRUE(p.wait_exit(10s)) << sw << " " << display;
            EXPECT_EQ(p.exit_status(), 0) << sw << " " << display;
            EXPECT_EQ(p.stderr_text(), "") << sw << " " << display;
        }
    }
}

// The modes that show something say on one line that there is no display.
TEST(Modes, ModesThatNeedADisplaySaySoWithoutOne) {
    Xvfb x;
    for (const char* display : {"DISPLAY=", "DISPLAY=:4095"}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/s"}, {"/c"}, {"/p", "5"}}) {
            std::string shown = (args.empty() ? std::string("(none)") : args[0]) + " " + display;
            Program p(x, args, {display});
            ASSERT_TRUE(p.wait_exit(10s)) << shown;
            EXPECT_EQ(p.exit_status(), 1) << shown;
            const std::string err = p.stderr_text();
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << shown << ": " << err;
            EXPECT_NE(err.find("display"), std::string::npos) << shown << ": " << err;
        }
    }
}

// A start that fails ends with a non-zero status and says why on stderr: no
// password provider for "/a", a window handle beyond the Long range for "/p".
TEST(StartModes, FailingStartsEndWithAMessage) {
    Xvfb x;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"/a", "1234"}, "PwdChangePasswordA"},
        {{"/p", "12345678901"}, "error 6"},
    };
    for (const auto& c : cases) {
        Program p(x, c.args);
        ASSERT_TRUE(p.wait_exit(10s)) << c.args[0];
        EXPECT_NE(p.exit_status(), 0) << c.args[0];
        EXPECT_NE(p.stderr_text().find(c.message), std::string::npos) << p.stderr_text();
    }
}

TEST(SingleInstance, AnyTopLevelWindowWithTheCaptionEndsTheStart) {
    Xvfb x;
    Display* d = x.dpy();
    struct Case {
        const char* what;
        bool wm_name, net_wm_name;
    };
    for (Case c : {Case{"WM_NAME", true, false}, Case{"_NET_WM_NAME", false, true}}) {
        SCOPED_TRACE(c.what);
        Window other = make_foreign_window(d, kMainCaption, c.wm_name, c.net_wm_name);
        Program p(x, {"/S"});
        ASSERT_TRUE(p.wait_exit(10s)) << "the second instance went on running";
        EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
        EXPECT_EQ(testx::find_window(d, kMainCaption), other) << "a window of its own is left";
        XDestroyWindow(d, other);
        XSync(d, False);
    }

    // A window whose title only starts like the caption is someone else's.
    Window other = make_foreign_window(d, "Orvandel Ekran", true, true);
    Program p(x, {"/S"});
    EXPECT_NE(wait_for_viewer(d, p), Window(0)) << p.stderr_text();
    XDestroyWindow(d, other);
}

TEST(SingleInstance, ScreenSaverDoesNotStartWhileTheHelpDialogIsOpen) {
    Xvfb x;
    Display* d = x.dpy();
    Program help(x, {"/c"});
    ASSERT_TRUE(testx::wait_until([&] {
        return mapped_with_size(d, testx::find_window(d, kMainCaption), 650, 241) || !help.running();
    })) << help.stderr_text();
    ASSERT_TRUE(help.running()) << help.stderr_text();

    Program saver(x, {"/S"});
    ASSERT_TRUE(saver.wait_exit(10s)) << "the viewer started beside the help dialog";
    EXPECT_EQ(saver.exit_status(), 0) << saver.stderr_text();
    EXPECT_TRUE(help.running());
    EXPECT_TRUE(mapped_with_size(d, testx::find_window(d, kMainCaption), 650, 241));
}
