// What the viewer costs while it waits: the pause of the tour, where every
// 10-ms tick of Timer1 only gives the focus and asks the server which window
// is active. Measured against a bare X loop that makes one round trip per
// 10-ms tick on the same display, in the same process, one after the other
// (the viewer shown, its loop not running while the bare loop is measured).
// Run: build-bench/bench/orvandel_idle_cost [seconds]  (starts its own Xvfb)
#include <sys/resource.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "win/window_table.h"

// Xlib last: its macros clash with the names above.
#include "live_viewer.h"

namespace {

using clock_type = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    double cpu_share;  // of one core
    double ticks_per_second;
};

template <class Run>
Figures measure(double seconds, Run&& run) {
    double cpu0 = cpu_seconds();
    auto t0 = clock_type::now();
    long ticks = run(t0 + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds)));
    double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    return {(cpu_seconds() - cpu0) / wall, double(ticks) / wall};
}

// A 10-ms tick kept in rhythm by poll on the connection, one round trip each.
long bare_loop(Display* d, clock_type::time_point end) {
    long ticks = 0;
    auto due = clock_type::now() + std::chrono::milliseconds(10);
    while (clock_type::now() < end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - clock_type::now()).count();
        if (left > 0) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, int(left));
            continue;
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        Window focus;
        int revert;
        XGetInputFocus(d, &focus, &revert);
        ++ticks;
        due += std::chrono::milliseconds(10);
    }
    return ticks;
}

// The viewer's own message loop with the tour held in its pause: the count
// is taken back to 0 at every turn, as a key press would.
long viewer_pause(clock_type::time_point end) {
    auto& form = viewer::Form1::instance();
    long ticks = 0;
    win::run_message_loop([&] {
        ticks += form.tour_tick;
        form.tour_tick = 0;
        return clock_type::now() < end;
    });
    return ticks;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    testx::LiveViewer viewer(1024, 768);

    Figures bare = measure(seconds, [&](clock_type::time_point end) { return bare_loop(viewer.dpy(), end); });
    // Past the start-up and the notice's end (Timer2, 5 s) before measuring.
    viewer_pause(clock_type::now() + std::chrono::milliseconds(5500));
    Figures pause = measure(seconds, viewer_pause);

    std::printf("%-28s %10s %12s\n", "", "CPU (core)", "ticks/s");
    std::printf("%-28s %9.2f%% %12.1f\n", "bare X loop, 1 round trip", 100 * bare.cpu_share, bare.ticks_per_second);
    std::printf("%-28s %9.2f%% %12.1f\n", "viewer, tour paused", 100 * pause.cpu_share, pause.ticks_per_second);
    std::printf("ratio %.2f over %.1f s each\n", pause.cpu_share / bare.cpu_share, seconds);
    return 0;
}
