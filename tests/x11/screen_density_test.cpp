// Sizes at screen densities other than 96 dots per inch, set through
// Xft.dpi on the root window: the preview panel takes the host's client
// size, the viewer covers the screen, and the help dialog's client area is
// its size in twips divided by the screen's whole number of twips per pixel.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "common/caption.h"
// Xlib after the rest: its macros (None, Bool, ...) clash with their names.
#include "preview_host.h"
#include "xvfb.h"
#include <X11/Xatom.h>

using namespace std::chrono_literals;
using testx::PreviewHost;
using testx::Program;
using testx::Xvfb;

namespace {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

// The density every program started afterwards reads when it connects.
void set_xft_dpi(Display* d, int dpi) {
    std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(d, False);
}

// Where w is once it is mapped; a zero box when that does not happen in time
// or the program ends first.
Box once_mapped(Display* d, Program& p, const std::function<Window()>& find) {
    Box b;
    bool mapped = false;
    testx::wait_until([&] {
        Window w = find();
        mapped = false;
        if (w) testx::window_geometry(d, w, &b.x, &b.y, &b.width, &b.height, &mapped);
        return mapped || !p.running();
    });
    return mapped ? b : Box{};
}

// Closes w as a host or a window manager would and waits for the program to
// end and its windows to go, so that the next start finds no window with the
// main caption.
void close_and_wait(Display* d, Program& p, Window w) {
    if (w) testx::send_close_request(d, w);
    EXPECT_TRUE(p.wait_exit(10s)) << p.stderr_text();
    EXPECT_TRUE(testx::wait_until([&] { return testx::find_window(d, kMainCaption) == 0; }));
}

}  // namespace

TEST(ScreenDensity, PanelViewerAndHelpDialogFollowOneWholeNumberOfTwipsPerPixel) {
    const int sw = 1920, sh = 1080;
    Xvfb x(sw, sh);
    Display* d = x.dpy();  // kept open: the server keeps the root's resources
    const Box host_client{0, 0, 300, 200}, screen{0, 0, sw, sh};
    // The help dialog's client area is 9750 x 3615 twips; its pixels are those
    // twips divided by the whole number, an exact half going to the even one.
    const struct {
        int dpi;
        int dialog_width, dialog_height;
    } cases[] = {
        {96, 650, 241},    // 15 twips per pixel
        {100, 696, 258},   // 14.4 -> 14
        {110, 750, 278},   // 13.09 -> 13
        {120, 812, 301},   // 12
        {144, 975, 362},   // 10
        {168, 1083, 402},  // 8.57 -> 9
        {192, 1219, 452},  // 7.5 -> 8
        {240, 1625, 602},  // 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Xft.dpi " + std::to_string(c.dpi));
        set_xft_dpi(d, c.dpi);
        {
            PreviewHost host(d, host_client.width, host_client.height);
            Program p(x, {"/p", host.handle()});
            Box panel = once_mapped(d, p, [&] { return host.panel(); });
            EXPECT_EQ(panel, host_client) << "preview panel; " << p.stderr_text();
            close_and_wait(d, p, host.panel());
        }
        {
            Program p(x, {"/S"});
            Box viewer = once_mapped(d, p, [&] { return testx::find_window(d, kMainCaption); });
            EXPECT_EQ(viewer, screen) << "viewer; " << p.stderr_text();
            Window w = testx::find_window(d, kMainCaption);
            EXPECT_TRUE(testx::wait_until([&] { return testx::drawing_surface(d, w, sw, sh) != 0; }))
                << "the drawing surface fills the viewer";
            close_and_wait(d, p, w);
        }
        {
            Program p(x, {"/c"});
            Box dialog = once_mapped(d, p, [&] { return testx::find_window(d, kMainCaption); });
            EXPECT_EQ(dialog.width, c.dialog_width) << "help dialog; " << p.stderr_text();
            EXPECT_EQ(dialog.height, c.dialog_height) << "help dialog";
            close_and_wait(d, p, testx::find_window(d, kMainCaption));
        }
    }
}
