// A folder for drive C: that cannot serve the viewer's scratch files: the
// viewer still runs (its sphere just has no picture), the quality notice
// still shows, F10 still ends it with status 0, and standard error names the
// folder and the reason on exactly one line, control characters in its name
// escaped. A good private folder gives no such line, and a folder that cannot
// be made leaves none of the levels the run made.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
// Xlib after the rest: its macros (None, Bool, ...) clash with their names.
#include "desktop.h"
#include "xvfb.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

enum class Kind { PrivateFolder, OpenToOthers, PlainFile, SymbolicLink, ReadOnly, Full, TooLong };

struct Case {
    const char* name;
    Kind kind;
    // What the line must say after the folder's name, a '*' standing for any
    // text; nullptr: no line at all.
    const char* reason;
    std::string leaf = "c";   // the folder, below the test's own
    std::string shown = "c";  // how the line shows the leaf
};

// A name that would break the line and drive a terminal if written as it is:
// a newline, the title and clear-screen sequences, BEL, DEL, a C1 CSI in
// UTF-8, and a backslash, which is escaped so that the escapes stay readable.
const std::string kControlLeaf = "c\n\x1b]0;owned\x07\x1b[2J\x7f\xc2\x9b" "31m\\";
const std::string kControlShown = R"(c\n\x1b]0;owned\x07\x1b[2J\x7f\xc2\x9b31m\\)";

// Twenty levels of 250 characters below a folder that exists: making them
// fails part-way, with a path too long for the system.
std::string too_long_leaf() {
    std::string leaf = "kept";
    for (int i = 0; i < 20; ++i) leaf += "/" + std::string(250, char('a' + i));
    return leaf;
}

const Case kCases[] = {
    {"PrivateFolder", Kind::PrivateFolder, nullptr},
    {"OpenToOthers", Kind::OpenToOthers, "it is open to other users (mode 755)"},
    {"PlainFile", Kind::PlainFile, "it is not a folder"},
    {"SymbolicLink", Kind::SymbolicLink, "it is a symbolic link"},
    {"ReadOnly", Kind::ReadOnly, "it is on a read-only file system"},
    {"Full", Kind::Full, "it is full (no space left on its file system)"},
    {"ControlCharactersInName", Kind::OpenToOthers, "it is open to other users (mode 755)", kControlLeaf,
     kControlShown},
    {"TooLongToMake", Kind::TooLong, "it cannot be made (*: File name too long)", too_long_leaf(), too_long_leaf()},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A command run to its end: its exit status (-1 when it could not start or a
// signal ended it) and what it wrote on standard error.
struct Outcome {
    int status = -1;
    std::string err;
};
Outcome run(const std::vector<std::string>& argv) {
    Outcome out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return out;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        out.err = "cannot start " + argv[0];
        return out;
    }
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.err.append(buf, std::size_t(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (WIFEXITED(st)) out.status = WEXITSTATUS(st);
    return out;
}

// Root writes into folders whatever their mode bits say, and the tests run
// as root; so a folder where writing really fails is made in a mount
// namespace of the program's own: a read-only bind mount of the folder, or a
// small tmpfs on it, filled up. The launcher sets that up and execs the
// program; 97 is its status when the setup fails.
constexpr int kSetupFailed = 97;
std::vector<std::string> launcher_for(const std::string& unshare_flags, Kind kind, const std::string& folder) {
    const std::string setup =
        kind == Kind::ReadOnly
            ? "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 97; "
            : "mount -t tmpfs -o size=256k,mode=0700 tmpfs \"$0\" || exit 97; "
              "dd if=/dev/zero of=\"$0/filler\" bs=4k 2>/dev/null; ";
    return {"unshare", unshare_flags, "sh", "-c", setup + "exec \"$@\"", folder};
}

// A launcher under which writing into the folder really fails, tried with a
// small file first; empty, with why in *why, when this machine allows none
// (no mount namespace for this user). Writing that succeeds there fails the
// test: the row would not show the failure it names.
std::vector<std::string> failing_folder_launcher(Kind kind, const std::string& folder, std::string* why) {
    const int kWriteFailed = 3;
    for (const std::string flags : {"-m", "-rm"}) {
        std::vector<std::string> launcher = launcher_for(flags, kind, folder);
        std::vector<std::string> probe = launcher;
        probe.insert(probe.end(), {"sh", "-c", "if echo probe > \"$0/probe\"; then exit 0; else exit 3; fi", folder});
        Outcome o = run(probe);
        if (o.status == kWriteFailed) return launcher;
        if (o.status == 0) {
            ADD_FAILURE() << "unshare " << flags << ": writing into " << folder << " succeeded";
            return {};
        }
        *why += "unshare " + flags + (o.status == kSetupFailed ? " (the mount failed)" : "") + ": " + o.err;
    }
    return {};
}

// The lines of a text that hold a piece.
std::vector<std::string> lines_with(const std::string& text, const std::string& piece) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(piece) != std::string::npos) out.push_back(line);
    return out;
}

// Whether text is pattern, a '*' in the pattern standing for any text.
bool matches(const std::string& text, const std::string& pattern) {
    std::size_t star = pattern.find('*');
    if (star == std::string::npos) return text == pattern;
    const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class DriveFolder : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(DriveFolder, ThatCannotServeIsNamedOnceWhileTheViewerRunsAndEnds) {
    const Case& c = GetParam();
    const std::filesystem::path holder = testsupport::make_private_dir("drivefolder");
    struct Remove {
        std::filesystem::path path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove{holder};

    std::filesystem::path drive = holder / c.leaf;
    std::vector<std::string> launcher;
    switch (c.kind) {
        case Kind::PrivateFolder:
            std::filesystem::create_directory(drive);
            ::chmod(drive.c_str(), 0700);
            break;
        case Kind::OpenToOthers:
            std::filesystem::create_directory(drive);
            ::chmod(drive.c_str(), 0755);
            break;
        case Kind::TooLong:
            std::filesystem::create_directory(holder / "kept");
            ::chmod((holder / "kept").c_str(), 0700);
            break;
        case Kind::PlainFile:
            std::ofstream(drive) << "not a folder";
            break;
        case Kind::SymbolicLink:
            std::filesystem::create_directory(holder / "real");
            ::chmod((holder / "real").c_str(), 0700);
            std::filesystem::create_directory_symlink(holder / "real", drive);
            break;
        case Kind::ReadOnly:
        case Kind::Full: {
            std::filesystem::create_directory(drive);
            ::chmod(drive.c_str(), 0700);
            std::string why;
            launcher = failing_folder_launcher(c.kind, drive.string(), &why);
            if (launcher.empty()) {
                if (!why.empty())
                    GTEST_SKIP() << "no folder where writing fails for this user here: a "
                                 << (c.kind == Kind::ReadOnly ? "read-only mount" : "full tmpfs")
                                 << " needs a mount namespace, and this machine allows none:\n"
                                 << why;
                return;  // the probe has failed the test
            }
            break;
        }
    }

    testx::Xvfb x;
    Display* d = x.dpy();
    testx::Program p(x, {"/S"}, {"ORVANDEL_DRIVE_C=" + drive.string()}, launcher);
    Window form = testx::wait_for_viewer(d, p);
    ASSERT_NE(form, Window(0)) << p.stderr_text();
    // The quality notice shows, alone, on the drawing surface.
    std::size_t notices = 0;
    testx::wait_until(
        [&] {
            Window surface = testx::drawing_surface(d, form, 1024, 768);
            notices = surface ? testx::mapped_children(d, surface).size() : 0;
            return notices == 1;
        },
        5s);
    EXPECT_EQ(notices, 1u) << "the quality notice does not show";
    EXPECT_TRUE(p.running()) << p.stderr_text();

    testx::press(d, XK_F10);
    ASSERT_TRUE(p.wait_exit(10s)) << "F10 did not end the viewer";
    EXPECT_EQ(p.exit_status(), 0) << p.stderr_text();

    // The whole run is over: the line came once, or not at all.
    const std::string err = p.stderr_text();
    const std::vector<std::string> told = lines_with(err, "drive C's folder");
    if (!c.reason) {
        EXPECT_TRUE(told.empty()) << err;
        return;
    }
    ASSERT_EQ(told.size(), 1u) << "standard error:\n" << err;
    const std::string name = (holder / c.shown).string();
    EXPECT_PRED2(matches, told[0], "orvandel: drive C's folder \"" + name + "\" cannot be used: " + c.reason);
    EXPECT_EQ(err.find_first_of("\x1b\x07"), std::string::npos) << "a terminal code reached standard error";

    // The levels the run made are gone; the folder that was there stays.
    if (c.kind == Kind::TooLong) {
        const std::map<std::string, std::string> kept_only{{(holder / "kept").string(), "<dir>"}};
        EXPECT_EQ(testsupport::tree_of(holder.string()), kept_only);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveFolder, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
