// What keeping the viewer on top costs when another program keeps itself on
// top too. The viewer runs in this process on a private Xvfb with the tour
// held in its pause (as in idle_cost.cpp), first alone and then beside a
// rival: this program started again with --rival, an override-redirect
// window that raises itself whenever it is covered in any part
// (VisibilityNotify), with no limit of its own. For each phase it prints the
// CPU seconds of the viewer (this process), of Xvfb and of the rival, and how
// often each window was raised (ConfigureNotify on the root) and how often
// the viewer painted (the rival's area is exposed at each raise).
// Run: build-bench/bench/topmost_rival [seconds]   (default 5 per phase)
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gl/wgl.h"
#include "win/window_table.h"

// Xlib last: its macros clash with the names above.
#include "live_viewer.h"

namespace {

using clock_type = std::chrono::steady_clock;

clock_type::time_point after(double seconds) {
    return clock_type::now() + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
}

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double own_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds_of(u.ru_utime) + seconds_of(u.ru_stime);
}

// User and system time of another process, from /proc.
double cpu_of(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The rival: covered anywhere, it raises itself at once. Prints its raises.
int rival(const char* display, double seconds) {
    Display* d = XOpenDisplay(display);
    if (!d) return 1;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x208040;
    a.event_mask = VisibilityChangeMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 200, 150, 400, 300, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, w);
    XFlush(d);
    long raises = 0;
    const auto end = after(seconds);
    while (clock_type::now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured) {
                XRaiseWindow(d, w);
                ++raises;
            }
        }
        XFlush(d);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (left > 0) poll(&p, 1, int(left));
    }
    std::printf("%ld\n", raises);
    XCloseDisplay(d);
    return 0;
}

// The viewer's own message loop with the tour held in its pause.
void viewer_pause(clock_type::time_point end) {
    auto& form = viewer::Form1::instance();
    win::run_message_loop([&] {
        form.tour_tick = 0;
        return clock_type::now() < end;
    });
}

struct Phase {
    double viewer_cpu = 0, server_cpu = 0, rival_cpu = 0;
    long viewer_raises = 0, other_raises = 0, rival_raises = -1;
    std::uint64_t paints = 0;
};

// Restacks seen on the root since the last call: the viewer's and the others'.
void count_raises(Display* d, Window viewer, Phase& p) {
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != ConfigureNotify) continue;
        if (e.xconfigure.window == viewer)
            ++p.viewer_raises;
        else
            ++p.other_raises;
    }
}

void print(const char* name, const Phase& p, double seconds) {
    std::printf("%-20s %10.2f %10.2f", name, p.viewer_cpu, p.server_cpu);
    if (p.rival_raises >= 0)
        std::printf(" %10.2f", p.rival_cpu);
    else
        std::printf(" %10s", "-");
    std::printf(" %14.1f %14.1f %8.1f\n", double(p.viewer_raises) / seconds, double(p.other_raises) / seconds,
                double(p.paints) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--rival") return rival(argv[2], std::atof(argv[3]));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    testx::LiveViewer viewer(1024, 768);
    Display* d = viewer.dpy();
    const Window form = viewer.form().hWnd();
    const int server = viewer.server().pid();
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

    // Past the start-up and the notice's end (Timer2, 5 s) before measuring.
    viewer_pause(after(5.5));
    Phase alone;
    count_raises(d, form, alone);
    alone = Phase{};
    double cpu0 = own_cpu(), server0 = cpu_of(server);
    std::uint64_t swaps0 = swap_count();
    viewer_pause(after(seconds));
    alone.paints = swap_count() - swaps0;
    alone.viewer_cpu = own_cpu() - cpu0;
    alone.server_cpu = cpu_of(server) - server0;
    count_raises(d, form, alone);

    Phase beside;
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string display = std::getenv("DISPLAY"), length = std::to_string(seconds);
    char* args[] = {argv[0], const_cast<char*>("--rival"), display.data(), length.data(), nullptr};
    pid_t pid = -1;
    cpu0 = own_cpu();
    server0 = cpu_of(server);
    swaps0 = swap_count();
    if (posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, args, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    viewer_pause(after(seconds));
    beside.paints = swap_count() - swaps0;
    beside.viewer_cpu = own_cpu() - cpu0;
    beside.server_cpu = cpu_of(server) - server0;
    count_raises(d, form, beside);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    beside.rival_cpu = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    char buf[64] = {};
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    beside.rival_raises = n > 0 ? std::atol(buf) : 0;

    std::printf("CPU seconds over %.1f s; raises and paints a second\n", seconds);
    std::printf("%-20s %10s %10s %10s %14s %14s %8s\n", "", "viewer", "Xvfb", "rival", "viewer raised", "others raised",
                "paints");
    print("viewer alone", alone, seconds);
    print("viewer and rival", beside, seconds);
    std::printf("the rival raised itself %ld times\n", beside.rival_raises);
    return 0;
}
