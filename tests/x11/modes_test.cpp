// The program's start-up modes, run as a user would start them.
#include "common/caption.h"
#include <gtest/gtest.h>

#include "xvfb.h"

using namespace std::chrono_literals;
using testx::Program;
using testx::Xvfb;

namespace {
const std::string kCaption = kMainCaption;
}

// "/S" on the default 1024 x 768 server: wait for a mapped window with the main caption that fills
// the screen, then close it from outside.
TEST(Modes, ViewerCoversTheScreenAndEndsWhenClosedFromOutside) {
    Xvfb x;
    Program p(x, {"/S"});
    Display* d = x.dpy();
    Window w = 0;
    ASSERT_TRUE(testx::wait_until([&] {
        w = testx::find_window(d, kCaption);
        int gx, gy, gw, gh;
        bool mapped = false;
        // A zero w short-circuits, and mapped is read only once window_geometry has succeeded.
        return w && testx::window_geometry(d, w, &gx, &gy, &gw, &gh, &mapped) && mapped && gw == 1024 && gh == 768;
    })) << p.stderr_text();
    // A close request from outside runs the exit sequence: the program ends.
    testx::send_close_request(d, w);
    ASSERT_TRUE(p.wait_exit(10s));
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();
}

// Each of the first four switches selects no mode and ends with status 0. "/a" with a number has
// no password provider, so it fails and names the missing function.
TEST(Modes, OtherSwitchesEndAtOnceAndPasswordChangeReportsNoProvider) {
    Xvfb x;
    for (const char* sw : {"/", "x", "-s", "/x"}) {
        Program p(x, {sw});
        ASSERT_TRUE(p.wait_exit(10s)) << sw;
        EXPECT_EQ(p.exit_status(), 0) << sw;
    }
    Program a(x, {"/a", "1234"});
    ASSERT_TRUE(a.wait_exit(10s));
    EXPECT_NE(a.exit_status(), 0);
    EXPECT_NE(a.stderr_text().find("PwdChangePasswordA"), std::string::npos) << a.stderr_text();
}
