// The preview mode ("/p <window>"): the title panel moves into a host window
// of the test's own, shows the title there, and the program ends when the
// host closes the panel or goes away, or when there is no host at all.
#include "common/caption.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "shell/ekran_koru_yordam.h"
#include "viewer/form1.h"
#include "win/password.h"
#include "test_support.h"
#include "win/window_table.h"
// Xlib's macros (None, Bool, ...) last: they clash with the runtime's names.
#include "preview_host.h"
#include "xvfb.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using testx::PreviewHost;
using testx::Program;
using testx::Xvfb;

namespace {

bool window_exists(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) != 0;
}

// The mapped top-level windows on the screen.
int mapped_top_levels(Display* d) { return int(testx::mapped_children(d, DefaultRootWindow(d)).size()); }

// Waits for the program's panel to sit in the host, mapped at 0,0 with the host's size.
Window wait_for_panel(Display* d, const PreviewHost& host, Program& p) {
    Window panel = 0;
    bool placed = testx::wait_until([&] {
        auto kids = testx::children(d, host.id());
        if (kids.size() != 1) return false;
        const testx::Child& c = kids[0];
        panel = c.id;
        return c.mapped && c.x == 0 && c.y == 0 && c.width == host.width() && c.height == host.height();
    });
    EXPECT_TRUE(placed) << "panel " << panel << "; " << p.stderr_text();
    return placed ? panel : 0;
}

// A preview running in a host of the usual size, once its panel sits there.
class RunningPreview : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(panel, 0u); }
    Xvfb x;
    Display* d = x.dpy();
    PreviewHost host{d, 152, 112};
    Program p{x, {"/p", host.handle()}};
    Window panel = wait_for_panel(d, host, p);
};

struct Counts {
    int white = 0, red = 0, host = 0;
};

Counts count(const testx::Grab& g, int x0, int y0, int x1, int y1) {
    Counts c;
    for (int y = y0; y < y1 && y < g.height; ++y)
        for (int x = x0; x < x1 && x < g.width; ++x) {
            testx::Rgb p = g.at(x, y);
            if (p.r > 200 && p.g > 200 && p.b > 200) ++c.white;
            if (p.r > 200 && p.g < 80 && p.b < 80) ++c.red;
            if (p.r == 0x30 && p.g == 0x60 && p.b == 0xC0) ++c.host;
        }
    return c;
}

}  // namespace

TEST(Preview, PanelTakesTheHostsSizeAtItsOriginWhileTheFormStaysHidden) {
    Xvfb x;
    Display* d = x.dpy();
    for (auto [w, h] : {std::pair{152, 112}, std::pair{97, 75}, std::pair{320, 240}}) {
        PreviewHost host(d, w, h);
        Program p(x, {"/p", host.handle()});
        Window panel = wait_for_panel(d, host, p);
        ASSERT_NE(panel, 0u) << w << "x" << h;
        Window form = testx::find_window(d, kMainCaption);
        ASSERT_NE(form, 0u);
        int fx, fy, fw, fh;
        bool mapped = true;
        ASSERT_TRUE(testx::window_geometry(d, form, &fx, &fy, &fw, &fh, &mapped));
        EXPECT_FALSE(mapped) << "the preview form itself is never shown";
        EXPECT_EQ(mapped_top_levels(d), 1) << "only the host is on the screen";
        EXPECT_TRUE(p.running());
        testx::send_close_request(d, panel);
        ASSERT_TRUE(p.wait_exit(5s));
    }
}

TEST_F(RunningPreview, HostKeepsItsKeysWhileThePanelCoversIt) {
    XSelectInput(d, host.id(), KeyPressMask);
    XSetInputFocus(d, host.id(), RevertToParent, CurrentTime);
    // The pointer over the panel, inside the host.
    XWarpPointer(d, None, host.id(), 0, 0, 0, 0, 60, 50);
    testx::take_events(d);
    KeyCode a = XKeysymToKeycode(d, XK_a);
    XTestFakeKeyEvent(d, a, True, 0);
    XTestFakeKeyEvent(d, a, False, 0);
    XSync(d, False);
    int presses = 0;
    testx::wait_until([&] {
        for (const XEvent& e : testx::take_events(d))
            if (e.type == KeyPress && e.xkey.window == host.id()) ++presses;
        return presses > 0;
    }, 3s);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(p.running());
}

TEST_F(RunningPreview, PanelShowsTheTitleInWhiteAndTheWebAddressInRedOnBlack) {

    // Rows in pixels at 15 twips a pixel: "Orvandel" from 0, "Ekran Koruyucu"
    // from 48, the version from 64, the address from 88; the title from
    // column 32, the address from column 16.
    const struct {
        const char* what;
        int x0, y0, x1, y1;
        int Counts::*colour;
        int more_than;
    } lines[] = {
        {"Orvandel", 30, 0, 152, 24, &Counts::white, 40},
        {"Ekran Koruyucu", 30, 48, 152, 63, &Counts::white, 40},
        {"( Ver.1.0.0.3 )", 38, 64, 152, 79, &Counts::white, 40},
        {"web address", 14, 88, 152, 112, &Counts::red, 80},
    };
    testx::Grab g;
    auto amount = [&](const auto& line) { return count(g, line.x0, line.y0, line.x1, line.y1).*line.colour; };
    bool all_drawn = testx::wait_until([&] {
        g = testx::grab_window(d, host.id());
        return std::all_of(std::begin(lines), std::end(lines),
                           [&](const auto& line) { return amount(line) > line.more_than; });
    });
    EXPECT_TRUE(all_drawn) << p.stderr_text();
    for (const auto& line : lines) EXPECT_GT(amount(line), line.more_than) << line.what;
    EXPECT_EQ(count(g, 0, 0, 152, 112).host, 0) << "the panel covers the whole host";
    EXPECT_EQ(count(g, 0, 0, 28, 88).white, 0) << "nothing left of the title's column";
    EXPECT_EQ(count(g, 0, 0, 12, 112).red, 0) << "nothing left of the address's column";
    EXPECT_EQ(count(g, 0, 0, 152, 86).red, 0) << "red only from the address row";
    EXPECT_EQ(count(g, 0, 84, 152, 112).white, 0) << "white only above the address";
}

// The host closes the preview as a window manager would: a close request to
// the panel. The panel goes back into the hidden form (it is not destroyed
// while the program runs) and the watchdog ends the program. A second request
// before the watchdog's tick changes nothing.
TEST(Preview, CloseRequestToThePanelEndsTheProgram) {
    Xvfb x;
    Display* d = x.dpy();
    for (int requests : {1, 2}) {
        PreviewHost host(d, 152, 112);
        XSelectInput(d, host.id(), SubstructureNotifyMask);
        Program p(x, {"/p", host.handle()});
        Window panel = wait_for_panel(d, host, p);
        ASSERT_NE(panel, 0u);
        Window form = testx::find_window(d, kMainCaption);
        ASSERT_NE(form, 0u);
        XSelectInput(d, panel, StructureNotifyMask);
        testx::take_events(d);

        for (int i = 0; i < requests; ++i) testx::send_close_request(d, panel);
        ASSERT_TRUE(p.wait_exit(5s)) << requests;
        EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
        EXPECT_EQ(p.stderr_text(), "");
        EXPECT_TRUE(window_exists(d, host.id())) << "the host is left alone";

        // In order: moved to the form, and only destroyed as the program ended.
        int moved_back = 0, destroyed_before_move = 0, destroyed = 0;
        for (const XEvent& e : testx::take_events(d)) {
            if (e.type == ReparentNotify && e.xreparent.window == panel && e.xreparent.parent == form) ++moved_back;
            if (e.type == DestroyNotify && e.xdestroywindow.window == panel) {
                ++destroyed;
                if (!moved_back) ++destroyed_before_move;
            }
        }
        EXPECT_GE(moved_back, 1) << requests;
        EXPECT_EQ(destroyed_before_move, 0) << requests;
        EXPECT_EQ(destroyed, 1) << requests;
        EXPECT_EQ(host.panel(), 0u);
    }
}

// The host goes away without closing the panel, or another client destroys
// the panel inside the host: nothing is left to show, and the program ends.
class PreviewGoneWithoutClosing : public RunningPreview, public ::testing::WithParamInterface<const char*> {};

TEST_P(PreviewGoneWithoutClosing, EndsTheProgram) {
    if (std::string(GetParam()) == "Host") {
        host.destroy();
    } else {
        XDestroyWindow(d, panel);
        XSync(d, False);
    }
    ASSERT_TRUE(p.wait_exit(5s));
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
    EXPECT_EQ(p.stderr_text(), "");
}
INSTANTIATE_TEST_SUITE_P(Destroyed, PreviewGoneWithoutClosing, ::testing::Values("Host", "Panel"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// No host, a host that is already gone, or no number at all: nothing to show
// the panel in, and the first tick ends the program.
TEST(Preview, MissingOrStaleHostEndsTheProgramQuietly) {
    Xvfb x;
    Display* d = x.dpy();
    std::string stale = std::to_string(testx::stale_window_id(d));
    const std::vector<std::vector<std::string>> command_lines = {
        {"/p"}, {"/p", "0"}, {"/P", stale}, {"/p" + stale}, {"/p", "preview"},
    };
    for (const auto& args : command_lines) {
        std::string shown = args.size() > 1 ? args[0] + " " + args[1] : args[0];
        Program p(x, args);
        ASSERT_TRUE(p.wait_exit(5s)) << shown;
        EXPECT_EQ(p.exit_status(), 0) << shown << ": " << p.stderr_text();
        EXPECT_EQ(p.stderr_text(), "") << shown;
        EXPECT_EQ(mapped_top_levels(d), 0) << shown;
    }
}

TEST_F(RunningPreview, ViewerStartIsRefusedWhileThePreviewRuns) {
    Program& preview = p;

    Program viewer(x, {"/S"});
    ASSERT_TRUE(viewer.wait_exit(10s));
    EXPECT_EQ(viewer.exit_status(), 0) << viewer.stderr_text();
    EXPECT_EQ(mapped_top_levels(d), 1) << "no viewer came up";
    EXPECT_TRUE(preview.running());
    EXPECT_EQ(host.panel(), panel);

    testx::send_close_request(d, panel);
    ASSERT_TRUE(preview.wait_exit(5s));
    EXPECT_EQ(preview.exit_status(), 0);
}

// The password check runs in this process: it asks for the viewer's window
// (which loads the viewer) and hands it to the password service.
namespace {
std::int32_t g_answer = 0;
std::int32_t g_asked_for = 0;
std::int32_t fake_verify(std::int32_t window) {
    g_asked_for = window;
    return g_answer;
}
}  // namespace

TEST(PasswordCheck, ServiceAnswerComesBackAsItsLowSixteenBits) {
    Xvfb x;
    ::setenv("DISPLAY", x.name().c_str(), 1);
    std::string why;
    ASSERT_TRUE(win::start(&why)) << why;
    struct Stop {
        ~Stop() { win::stop(); }  // before the server goes
    } stop;

    password_service::install(nullptr, nullptr);
    EXPECT_EQ(testsupport::failure_number([] { EkranKoruYordam::verify_password(); }), forms::kDllNotFound)
        << "no provider on this system";
    EXPECT_TRUE(viewer::Form1::instance().loaded()) << "the viewer's window was asked for first";

    password_service::install(nullptr, fake_verify);
    struct Case {
        std::int32_t answer;
        std::int16_t result;
    };
    const Case cases[] = {
        {0x10001, 1}, {1, 1}, {0, 0}, {0x10000, 0}, {0xFFFF, -1}, {-1, -1}, {0x7FFF8000, -32768}, {2, 2},
    };
    for (const Case& c : cases) {
        g_answer = c.answer;
        g_asked_for = 0;
        EXPECT_EQ(EkranKoruYordam::verify_password(), c.result) << std::hex << c.answer;
        EXPECT_EQ(g_asked_for, std::int32_t(viewer::Form1::instance().hWnd()));
    }
}
