// Ends that the program does not choose: the X server killed under it at any
// moment of a "/S" run, and the signals that a screen-saver daemon or a
// terminal sends. Either way it ends soon, cleanly and without a leftover
// scratch file.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/caption.h"
// Xlib after the rest: its macros (None, Bool, ...) clash with their names.
#include "xvfb.h"

using namespace std::chrono_literals;
using testx::Program;
using testx::Xvfb;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string scratch_dir(const Program& p) { return p.drive_c() + "/tarvesk"; }

std::size_t lines_of(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

// The viewer has drawn: the middle of its surface is no longer black.
bool first_frame_drawn(Display* d, Window viewer) {
    testx::Grab g = testx::grab_window(d, viewer);
    if (g.width == 0) return false;
    testx::Rgb c = g.at(g.width / 2, g.height / 4);
    return c.r + c.g + c.b > 0;
}

// --- the X server killed -------------------------------------------------------

enum class Until { Delay, Mapped, Drawn, TourMoves };

struct KillMoment {
    const char* name;
    Until until;
    std::chrono::milliseconds after_start = 0ms;  // for Until::Delay
};

void PrintTo(const KillMoment& m, std::ostream* os) { *os << m.name; }

class LostServer : public testing::TestWithParam<KillMoment> {};

TEST_P(LostServer, EndsWithOneLineAndStatusOneLeavingNothing) {
    const KillMoment& m = GetParam();
    Xvfb x;
    const std::string display = x.name();
    Program p(x, {"/S"});
    if (m.until == Until::Delay) {
        std::this_thread::sleep_for(m.after_start);
    } else {
        Display* d = x.dpy();
        Window w = testx::wait_for_viewer(d, p);
        ASSERT_NE(w, Window(0)) << p.stderr_text();
        if (m.until != Until::Mapped) {
            ASSERT_TRUE(testx::wait_until([&] { return first_frame_drawn(d, w); }));
        }
        if (m.until == Until::TourMoves) {
            // The tour draws frame after frame once its pause is over.
            const std::vector<std::uint8_t> first = testx::grab_window(d, w).rgb;
            ASSERT_TRUE(testx::wait_until([&] { return testx::grab_window(d, w).rgb != first; }, 20s));
        }
    }
    x.kill_server();

    ASSERT_TRUE(p.wait_exit(10s)) << "still running after its X server went";
    EXPECT_EQ(p.end_signal(), 0) << "ended by signal " << p.end_signal() << "; stderr: " << p.stderr_text();
    EXPECT_EQ(p.exit_status(), 1) << p.stderr_text();
    const std::string err = p.stderr_text();
    EXPECT_EQ(lines_of(err), 1u) << err;
    EXPECT_NE(err.find("\"" + display + "\""), std::string::npos) << err;
    EXPECT_FALSE(exists(scratch_dir(p))) << "the scratch folder was left behind";
}

// From just after exec, through the connection, the pixel-format and GLX
// set-up and the texture load, to a running viewer and its tour.
INSTANTIATE_TEST_SUITE_P(KillMoments, LostServer,
                         testing::Values(KillMoment{"AtExec", Until::Delay, 0ms},
                                         KillMoment{"At10ms", Until::Delay, 10ms},
                                         KillMoment{"At20ms", Until::Delay, 20ms},
                                         KillMoment{"At40ms", Until::Delay, 40ms},
                                         KillMoment{"At80ms", Until::Delay, 80ms},
                                         KillMoment{"At110ms", Until::Delay, 110ms},
                                         KillMoment{"At130ms", Until::Delay, 130ms},
                                         KillMoment{"At150ms", Until::Delay, 150ms},
                                         KillMoment{"At170ms", Until::Delay, 170ms},
                                         KillMoment{"At200ms", Until::Delay, 200ms},
                                         KillMoment{"At300ms", Until::Delay, 300ms},
                                         KillMoment{"At500ms", Until::Delay, 500ms},
                                         KillMoment{"OnceMapped", Until::Mapped},
                                         KillMoment{"OnceDrawn", Until::Drawn},
                                         KillMoment{"WhileTheTourDraws", Until::TourMoves}),
                         [](const testing::TestParamInfo<KillMoment>& i) { return std::string(i.param.name); });

// --- signals ---------------------------------------------------------------------

enum class When {
    DuringLoad,     // while the scratch file exists
    Running,        // to the running viewer or dialog
    ServerStopped,  // ... while the X server is stopped and answers nothing
    ServerGrabbed,  // ... while another client holds a grab of the server
};

struct SignalCase {
    const char* name;
    int sig;
    const char* mode;
    When when;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Whether a process is stopped (by SIGSTOP).
bool stopped(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T';
}

// The mode's window is up: the viewer covering the screen, or the dialog.
bool shown(Xvfb& x, Program& p, const std::string& mode) {
    if (mode == "/S") return testx::wait_for_viewer(x.dpy(), p) != 0;
    return testx::wait_until([&] {
        Window w = testx::find_window(x.dpy(), kMainCaption);
        return (w && testx::viewable(x.dpy(), w)) || !p.running();
    }) && p.running();
}

class EndSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndSignal, EndsByThatSignalAtOnceLeavingNoScratchFile) {
    const SignalCase& c = GetParam();
    Xvfb x;
    Program p(x, {c.mode});
    bool server_stopped = false, server_grabbed = false;
    if (c.when == When::DuringLoad) {
        // Watched closely: the file lives only while the texture loads. The
        // program is held still while the signal is sent, so the signal
        // finds the file there, and only the program's own clean-up can
        // remove it.
        const std::string file = scratch_dir(p) + "/panorama.com";
        bool seen = false;
        for (auto end = std::chrono::steady_clock::now() + 20s; !seen && std::chrono::steady_clock::now() < end;) {
            seen = exists(file);
            if (!seen) std::this_thread::sleep_for(100us);
        }
        ASSERT_TRUE(seen) << "the scratch file never appeared; " << p.stderr_text();
        ::kill(p.pid(), SIGSTOP);
        ASSERT_TRUE(testx::wait_until([&] { return stopped(p.pid()); }));
        ASSERT_TRUE(exists(file)) << "the load went past the scratch file before it could be held";
        ::kill(p.pid(), c.sig);
        ::kill(p.pid(), SIGCONT);
    } else {
        ASSERT_TRUE(shown(x, p, c.mode)) << p.stderr_text();
        if (c.when == When::ServerStopped) {
            ::kill(x.pid(), SIGSTOP);
            server_stopped = true;
        } else if (c.when == When::ServerGrabbed) {
            XGrabServer(x.dpy());
            XSync(x.dpy(), False);
            server_grabbed = true;
        }
        ::kill(p.pid(), c.sig);
    }

    const bool ended = p.wait_exit(10s);
    if (server_stopped) ::kill(x.pid(), SIGCONT);
    if (server_grabbed) {
        XUngrabServer(x.dpy());
        XSync(x.dpy(), False);
    }
    ASSERT_TRUE(ended) << "still running after signal " << c.sig;
    EXPECT_EQ(p.end_signal(), c.sig) << "status " << p.exit_status() << "; " << p.stderr_text();
    EXPECT_FALSE(exists(scratch_dir(p))) << "the scratch folder was left behind";
    EXPECT_EQ(p.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignal,
    testing::Values(SignalCase{"TermDuringLoad", SIGTERM, "/S", When::DuringLoad},
                    SignalCase{"IntDuringLoad", SIGINT, "/S", When::DuringLoad},
                    SignalCase{"HupDuringLoad", SIGHUP, "/S", When::DuringLoad},
                    SignalCase{"TermWhileRunning", SIGTERM, "/S", When::Running},
                    SignalCase{"IntWhileRunning", SIGINT, "/S", When::Running},
                    SignalCase{"HupWhileRunning", SIGHUP, "/S", When::Running},
                    SignalCase{"TermViewerServerStopped", SIGTERM, "/S", When::ServerStopped},
                    SignalCase{"TermViewerServerGrabbed", SIGTERM, "/S", When::ServerGrabbed},
                    SignalCase{"TermDialogServerStopped", SIGTERM, "/C", When::ServerStopped},
                    SignalCase{"IntDialogServerGrabbed", SIGINT, "/C", When::ServerGrabbed}),
    [](const testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

// A signal that the starter ignores (nohup) stays ignored: the viewer goes on
// until a signal it does take.
TEST(EndSignal, ASignalIgnoredAtStartStaysIgnored) {
    Xvfb x;
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &before);
    Program p(x, {"/S"});
    sigaction(SIGHUP, &before, nullptr);
    ASSERT_NE(testx::wait_for_viewer(x.dpy(), p), Window(0)) << p.stderr_text();

    ::kill(p.pid(), SIGHUP);
    ::kill(p.pid(), SIGTERM);
    ASSERT_TRUE(p.wait_exit(10s));
    EXPECT_EQ(p.end_signal(), SIGTERM) << "status " << p.exit_status();
}

}  // namespace
