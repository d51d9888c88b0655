// The help dialog ("/C", a form centred on the screen) with two monitors side
// by side, under no window manager and under openbox: it opens centred on the
// primary monitor, as Windows centres such a form on the primary display.
// That is RandR's primary monitor; with none marked, the monitor that holds
// the pointer. Centred on the whole root, it would straddle the seam between
// the two. At 120 dots per inch as well, where the monitor's place and size
// in twips are whole numbers of twips per pixel too. A primary monitor that
// is larger than the screen, or lies partly off it, still leaves the dialog
// wholly on the screen: as near the monitor's middle as the screen allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/caption.h"
// Xlib's macros last: they clash with other headers' names.
#include "desktop.h"
#include <X11/Xatom.h>

using namespace std::chrono_literals;
using namespace testx;

namespace {

const std::vector<Rect> kMonitors = {{0, 0, 1024, 768}, {1024, 0, 1024, 768}};
// Odd but legal layouts of RandR monitors on the same 2048 x 768 screen: the
// second monitor reaches past the screen's right and bottom edges (centred on
// it, the dialog would lie wholly off the screen), or past its right edge.
const std::vector<Rect> kLargerThanScreen = {{0, 0, 1024, 768}, {1024, 0, 3000, 2000}};
const std::vector<Rect> kPartlyOffScreen = {{0, 0, 1500, 768}, {1500, 0, 1024, 768}};
const Rect kScreen{0, 0, 2048, 768};

struct Row {
    const char* manager;
    int primary;        // the monitor marked primary, -1 for none
    int pointer_on;     // the monitor the pointer is moved over before the start
    int expected;       // the monitor the dialog is centred on
    const char* name;
    int dpi = 96;       // Xft.dpi
    const std::vector<Rect>* monitors = &kMonitors;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name << " under " << r.manager << " at " << r.dpi << " dpi"; }

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    return std::string(info.param.manager == std::string("none") ? "NoManager" : info.param.manager) +
           info.param.name + (info.param.dpi == 96 ? "" : "At" + std::to_string(info.param.dpi) + "Dpi");
}

// The density every program started afterwards reads when it connects.
void set_xft_dpi(Display* d, int dpi) {
    std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(d, False);
}

class HelpDialogOnTwoMonitors : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(HelpDialogOnTwoMonitors, OpensCentredOnThePrimaryMonitorAndEndsWhenClosed) {
    const Row& row = GetParam();
    const bool managed = row.manager != std::string("none");
    if (managed && !installed(row.manager)) GTEST_SKIP() << row.manager << " is not installed";
    if (!installed("xrandr")) GTEST_SKIP() << "xrandr is not installed";
    testx::Xvfb x(2048, 768);
    Display* d = x.dpy();
    const Window root = DefaultRootWindow(d);
    const std::vector<Rect>& monitors = *row.monitors;
    ASSERT_TRUE(set_monitors(x, monitors, row.primary)) << run_on(x, "xrandr --listmonitors");
    if (row.dpi != 96) set_xft_dpi(d, row.dpi);
    Manager wm(x, row.manager);
    ASSERT_TRUE(wm.ready());

    // The pointer over the middle of its monitor, where the server reports it.
    const Rect& over = monitors[std::size_t(row.pointer_on)];
    const int px = over.x + over.width / 2, py = over.y + over.height / 2;
    XWarpPointer(d, None, root, 0, 0, 0, 0, px, py);
    XSync(d, False);
    const testx::Point at = testx::pointer_position(d);
    ASSERT_TRUE(at.x == px && at.y == py) << "the pointer is at " << at.x << "," << at.y;

    // The client area is 9750 x 3615 twips: 15 twips per pixel at 96 dpi, 12 at 120.
    const int width = row.dpi == 120 ? 812 : 650, height = row.dpi == 120 ? 301 : 241;
    testx::Program help(x, {"/C"});
    Window h = 0;
    ASSERT_TRUE(testx::wait_until([&] {
        h = viewer_window(d);
        return h && testx::viewable(d, h) && testx::mapped_with_size(d, h, width, height);
    }, 20s)) << "the help dialog did not come up: " << help.stderr_text();
    // Wherever the manager puts the new window, it has done so by now.
    ASSERT_TRUE(wm.sync());

    const Rect m = monitors[std::size_t(row.expected)];
    // The client area's place: centred on the monitor, moved in as little as
    // needed to lie on the screen.
    const Rect want{std::clamp(m.x + (m.width - width) / 2, 0, kScreen.width - width),
                    std::clamp(m.y + (m.height - height) / 2, 0, kScreen.height - height), width, height};
    const Rect r = screen_rect(d, h);
    EXPECT_TRUE(covers(kScreen, r)) << "the dialog's client area at " << r << " leaves the screen";
    if (covers(m, want)) {
        EXPECT_TRUE(covers(m, r)) << "the dialog's client area at " << r << ", the monitor at " << m;
    }
    // Centred: the client area lies within a title bar's height of its place
    // under a manager (a frame's border off it at an edge), on it under none.
    EXPECT_NEAR(r.x + r.width / 2, want.x + want.width / 2, managed ? 4 : 1) << "the dialog at " << r;
    EXPECT_NEAR(r.y + r.height / 2, want.y + want.height / 2, managed ? 40 : 1) << "the dialog at " << r;

    testx::send_close_request(d, h);
    ASSERT_TRUE(help.wait_exit(10s)) << "the dialog did not end when closed";
    EXPECT_EQ(help.exit_status(), 0) << help.stderr_text();
}

// The primary monitor wins over the pointer's either way; with none marked,
// the pointer's monitor counts.
INSTANTIATE_TEST_SUITE_P(
    Monitors, HelpDialogOnTwoMonitors,
    ::testing::Values(Row{"none", 1, 0, 1, "PrimarySecondPointerOnFirst"},
                      Row{"none", 0, 1, 0, "PrimaryFirstPointerOnSecond"},
                      Row{"none", -1, 1, 1, "NoPrimaryPointerOnSecond"},
                      Row{"none", -1, 0, 0, "NoPrimaryPointerOnFirst"},
                      Row{"openbox", 1, 0, 1, "PrimarySecondPointerOnFirst"},
                      Row{"openbox", 0, 1, 0, "PrimaryFirstPointerOnSecond"},
                      Row{"openbox", -1, 1, 1, "NoPrimaryPointerOnSecond"},
                      Row{"openbox", -1, 0, 0, "NoPrimaryPointerOnFirst"},
                      Row{"none", 1, 0, 1, "PrimarySecondPointerOnFirst", 120},
                      Row{"openbox", -1, 1, 1, "NoPrimaryPointerOnSecond", 120},
                      Row{"none", 1, 0, 1, "PrimaryLargerThanScreen", 96, &kLargerThanScreen},
                      Row{"openbox", 1, 0, 1, "PrimaryLargerThanScreen", 96, &kLargerThanScreen},
                      Row{"icewm", 1, 0, 1, "PrimaryLargerThanScreen", 96, &kLargerThanScreen},
                      Row{"none", 1, 0, 1, "PrimaryPartlyOffScreen", 96, &kPartlyOffScreen},
                      Row{"none", 1, 0, 1, "PrimaryLargerThanScreen", 120, &kLargerThanScreen}),
    row_name);
