#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "drv/driver.h"
#include "forms/forms.h"
#include "test_support.h"
#include "win/window_table.h"

// Xlib last (through xvfb.h).
#include "live_viewer.h"

namespace testx {

namespace {
void end_hook() { throw Ended{}; }

// Marks every shared object loaded now as never to be unloaded.
void keep_libraries_loaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
}  // namespace

LiveViewer::LiveViewer(int width, int height) : x_(width, height) {
    ::setenv("DISPLAY", x_.name().c_str(), 1);
    drive_ = testsupport::make_private_dir("viewer");
    ::setenv("ORVANDEL_DRIVE_C", drive_.c_str(), 1);
    std::string why;
    if (!win::start(&why)) throw std::runtime_error("no display: " + why);
    forms::set_end_hook(end_hook);
    form().Show();
    drv::flush();
}

LiveViewer::~LiveViewer() {
    // Closing the display unloads the GL driver; kept mapped, what it lost
    // stays attributed to it in a leak report.
    keep_libraries_loaded();
    win::stop();
    std::error_code ignored;
    std::filesystem::remove_all(drive_, ignored);
}

void LiveViewer::press(int vk) {
    std::int16_t key = std::int16_t(vk);
    form().key_isle(key);
}

POINT LiveViewer::pointer() {
    Point at = pointer_position(dpy());
    return POINT{at.x, at.y};
}

void LiveViewer::warp(int x, int y) {
    XWarpPointer(dpy(), 0, DefaultRootWindow(dpy()), 0, 0, 0, 0, x, y);
    XSync(dpy(), False);
}

}  // namespace testx
