/*
 * Tests the runtime's file layer, which maps drive C: onto the private directory named in
 * ORVANDEL_DRIVE_C. It covers path mapping, directory calls and their error numbers, numbered
 * binary files from 1 to 255, FileCopy, the refusal to follow links or wait on FIFOs, and
 * ScratchGuard's removal. The Files fixture makes one folder per test through the runtime itself
 * and derives the same folder's host path, so tests can plant or inspect host files directly.
 * TearDown closes every file number so that no test leaves one open for the next.
 */
#include "forms/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "failure.h"
#include "forms/picture.h"
#include "test_support.h"

namespace {

using testsupport::failure_number;
using testsupport::read_host_file;
using testsupport::tree_of;

// Writes straight to the host, bypassing the runtime, with the stream's default permissions.
void write_host_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// lstat does not follow links, so a link counts as present even when its target is gone.
bool host_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Each test works in a folder of its own on drive C: and leaves no numbered
// file open behind it.
class Files : public ::testing::Test {
protected:
    // MkDir fails on an existing name, so each test's name must differ from every other's within
    // one run.
    void SetUp() override {
        folder = std::string("C:\\") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        forms::MkDir(folder);
        // drive_root() keeps its first answer, the directory that drive_env named before any test
        // ran.
        host = forms::drive_root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Closing each possible number leaves FreeFile starting from the lowest again.
        for (int n = 1; n <= 255; ++n) forms::Close(std::int16_t(n));
    }
    std::string folder;  // runtime path
    std::string host;    // the same folder on the host
};

// The root comes from the environment variable and passes the same check that other roots must
// pass.
TEST(DriveRoot, IsThePrivateDirectoryNamedForTheTests) {
    const char* named = std::getenv("ORVANDEL_DRIVE_C");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(forms::drive_root(), named);
    EXPECT_TRUE(forms::drive_root_acceptable(forms::drive_root()));
}

// Drive letters match in either case, "C:x" and rooted paths land under the root, ".." never
// climbs above the root, backslashes become slashes, and relative paths stay relative. Any other
// drive fails with kPathNotFound.
TEST(HostPath, MapsDriveCAndRootedPathsUnderTheRootAndLeavesRelativePaths) {
    const std::string root = forms::drive_root();
    const struct {
        const char* path;
        std::string host;
    } cases[] = {
        {"C:\\tarvesk\\x.com", root + "/tarvesk/x.com"},
        {"c:/a", root + "/a"},
        {"C:x", root + "/x"},
        {"C:\\", root},
        {"C:\\..\\..\\etc\\passwd", root + "/etc/passwd"},
        {"C:\\a\\.\\b\\..\\c", root + "/a/c"},
        {"rel\\x", "rel/x"},
        {"\\abs\\x", root + "/abs/x"},
        {"/abs/../../x", root + "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::host_path(c.path), c.host) << c.path;
    EXPECT_EQ(failure_number([] { forms::host_path("D:\\x"); }), forms::kPathNotFound);
    EXPECT_EQ(failure_number([] { forms::host_path("z:x"); }), forms::kPathNotFound);
}

// Only a real directory of mode 0700 is accepted: each group or other bit is refused, as are a
// link to an acceptable directory, a plain file and a missing path.
TEST_F(Files, DriveRootAcceptsOnlyAPrivateRealDirectory) {
    const std::string dir = host + "/private";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_TRUE(forms::drive_root_acceptable(dir));

    for (mode_t mode : {0770, 0750, 0707, 0701, 0702}) {
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        EXPECT_FALSE(forms::drive_root_acceptable(dir)) << std::oct << mode;
    }
    // With the mode restored, the link below points at an acceptable directory, so its refusal
    // comes from being a link.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);

    const std::string link = host + "/link";
    ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
    EXPECT_FALSE(forms::drive_root_acceptable(link));
    const std::string file = host + "/file";
    write_host_file(file, "x");
    ::chmod(file.c_str(), 0600);
    EXPECT_FALSE(forms::drive_root_acceptable(file));
    EXPECT_FALSE(forms::drive_root_acceptable(host + "/missing"));
}

// MkDir leaves no group or other permission bits on what it creates.
TEST_F(Files, DirectoryCallsFailWithTheRuntimeNumbers) {
    const std::string sub = folder + "\\sub";
    forms::MkDir(sub);
    struct stat st;
    ASSERT_EQ(::lstat((host + "/sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);

    // An existing name is kPathFileAccess, a missing parent is kPathNotFound; Kill and RmDir keep
    // the same split between a missing file and a missing folder.
    EXPECT_EQ(failure_number([&] { forms::MkDir(sub); }), forms::kPathFileAccess);
    EXPECT_EQ(failure_number([&] { forms::MkDir(folder + "\\missing\\sub"); }), forms::kPathNotFound);

    write_host_file(host + "/sub/f", "x");
    EXPECT_EQ(failure_number([&] { forms::RmDir(sub); }), forms::kPathFileAccess);  // not empty
    EXPECT_EQ(failure_number([&] { forms::Kill(folder + "\\sub\\nothing"); }), forms::kFileNotFound);
    EXPECT_EQ(failure_number([&] { forms::Kill(folder + "\\missing\\f"); }), forms::kPathNotFound);
    forms::Kill(sub + "\\f");
    EXPECT_FALSE(host_exists(host + "/sub/f"));
    forms::RmDir(sub);
    EXPECT_FALSE(host_exists(host + "/sub"));
    EXPECT_EQ(failure_number([&] { forms::RmDir(sub); }), forms::kPathNotFound);
}

TEST_F(Files, GetReadsOnFromThePositionAndLeavesTheBufferTailAtTheEnd) {
    write_host_file(host + "/ten", "0123456789");
    // FreeFile gives the lowest unused number: another once n is open, and n again after Close.
    const std::int16_t n = forms::FreeFile();
    forms::OpenBinary(folder + "\\ten", n);
    EXPECT_NE(forms::FreeFile(), n);

    char buf[4];
    EXPECT_EQ(forms::Get(n, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(forms::Get(n, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "4567");
    // A short read at the end copies the 2 bytes left over the start of the buffer, so "8967"
    // keeps the "67" of the read before; at the end Get returns 0 and touches nothing.
    EXPECT_EQ(forms::Get(n, buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 4), "8967");
    EXPECT_EQ(forms::Get(n, buf, 4), 0u);
    EXPECT_EQ(std::string(buf, 4), "8967");

    forms::Close(n);
    EXPECT_EQ(forms::FreeFile(), n);
    // A closed number is a bad file number, not an end of file.
    EXPECT_EQ(failure_number([&] { forms::Get(n, buf, 4); }), forms::kBadFileNumber);
}

// A missing file is created empty with mode 0600. Numbers outside 1..255 are bad file numbers,
// reusing an open one is kFileAlreadyOpen, and none of these failed calls creates a file.
TEST_F(Files, OpenBinaryCreatesPrivateFilesAndChecksItsNumber) {
    const std::int16_t n = forms::FreeFile();
    forms::OpenBinary(folder + "\\new", n);
    struct stat st;
    ASSERT_EQ(::lstat((host + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(failure_number([&] { forms::OpenBinary(folder + "\\other", n); }), forms::kFileAlreadyOpen);
    EXPECT_EQ(failure_number([&] { forms::OpenBinary(folder + "\\other", 0); }), forms::kBadFileNumber);
    EXPECT_EQ(failure_number([&] { forms::OpenBinary(folder + "\\other", 256); }), forms::kBadFileNumber);
    EXPECT_EQ(failure_number([&] { forms::OpenBinary(folder + "\\missing\\f", std::int16_t(n + 1)); }),
              forms::kPathNotFound);
    EXPECT_FALSE(host_exists(host + "/other"));

    // A symbolic link planted at the name is not followed.
    write_host_file(host + "/target", "secret");
    ASSERT_EQ(::symlink((host + "/target").c_str(), (host + "/planted").c_str()), 0);
    // Only that the open fails is checked, not which number it fails with.
    EXPECT_NE(failure_number([&] { forms::OpenBinary(folder + "\\planted", std::int16_t(n + 1)); }), 0);
}

// The loop stops early if FreeFile fails first; closing 17 makes it the lowest free number.
TEST_F(Files, FreeFileRunsOutAfterTwoHundredFiftyFiveOpenFiles) {
    write_host_file(host + "/f", "x");
    for (int opened = 0; opened < 255; ++opened) {
        std::int16_t n = 0;
        if (failure_number([&] { n = forms::FreeFile(); }) != 0) break;
        forms::OpenBinary(folder + "\\f", n);
    }
    EXPECT_EQ(failure_number([] { forms::FreeFile(); }), forms::kTooManyFiles);
    forms::Close(17);
    EXPECT_EQ(forms::FreeFile(), 17);
}

// The 200000-byte destination ends up exactly the 100000 source bytes, so the old tail is gone.
TEST_F(Files, FileCopyCopiesTheBytesAndKeepsTheSourceSafe) {
    std::string content(100000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 % 251);
    write_host_file(host + "/src", content);
    write_host_file(host + "/dst", std::string(200000, 'x'));  // replaced, not overlaid

    forms::FileCopy(folder + "\\src", folder + "\\dst");
    EXPECT_EQ(read_host_file(host + "/dst"), content);

    // Copying a file onto itself fails and leaves the source whole.
    EXPECT_NE(failure_number([&] { forms::FileCopy(folder + "\\src", folder + "\\src"); }), 0);
    EXPECT_EQ(read_host_file(host + "/src"), content);

    // A missing source is kFileNotFound, a missing destination folder kPathNotFound, and neither
    // failure leaves a file behind.
    EXPECT_EQ(failure_number([&] { forms::FileCopy(folder + "\\none", folder + "\\x"); }), forms::kFileNotFound);
    EXPECT_EQ(failure_number([&] { forms::FileCopy(folder + "\\src", folder + "\\missing\\x"); }),
              forms::kPathNotFound);
    EXPECT_FALSE(host_exists(host + "/x"));
}

TEST_F(Files, LinksBelowTheDriveRootAreNotFollowed) {
    // A folder with files, reached through links: one where a folder of
    // the path belongs, one a level further down, one where the file belongs.
    const std::string elsewhere = host + "/elsewhere";
    // Rebuilds the link target from scratch and returns a snapshot, so each case starts from the
    // same tree and any change it makes shows.
    auto fill_elsewhere = [&] {
        std::filesystem::remove_all(elsewhere);
        ::mkdir(elsewhere.c_str(), 0700);
        ::mkdir((elsewhere + "/empty").c_str(), 0700);
        write_host_file(elsewhere + "/panorama.com", "what the link points to");
        write_host_file(elsewhere + "/other", "another file");
        return tree_of(elsewhere);
    };
    ASSERT_EQ(::symlink(elsewhere.c_str(), (host + "/tarvesk").c_str()), 0);
    forms::MkDir(folder + "\\real");
    write_host_file(host + "/real/src", "copied");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (host + "/real/deeper").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "/panorama.com").c_str(), (host + "/real/panorama.com").c_str()), 0);

    const std::string link = folder + "\\tarvesk";
    // A minimal picture, needed only so SavePicture has something to write.
    forms::Picture picture{1, 1, {1, 2, 3}};
    const struct {
        const char* what;
        std::function<void()> call;
        int number;
    } cases[] = {
        {"Kill", [&] { forms::Kill(link + "\\panorama.com"); }, forms::kPathNotFound},
        {"Kill a level down", [&] { forms::Kill(folder + "\\real\\deeper\\other"); }, forms::kPathNotFound},
        {"RmDir", [&] { forms::RmDir(link + "\\empty"); }, forms::kPathNotFound},
        {"RmDir of the link", [&] { forms::RmDir(link); }, forms::kPathNotFound},
        {"MkDir", [&] { forms::MkDir(link + "\\new"); }, forms::kPathNotFound},
        {"MkDir of the link", [&] { forms::MkDir(link); }, forms::kPathFileAccess},
        {"OpenBinary", [&] { forms::OpenBinary(link + "\\panorama.com", forms::FreeFile()); }, forms::kPathNotFound},
        {"OpenBinary a new file", [&] { forms::OpenBinary(link + "\\new", forms::FreeFile()); }, forms::kPathNotFound},
        {"SavePicture", [&] { forms::SavePicture(picture, link + "\\panorama.com"); }, forms::kPathNotFound},
        {"FileCopy from", [&] { forms::FileCopy(link + "\\other", folder + "\\real\\copy"); }, forms::kPathNotFound},
        {"FileCopy to", [&] { forms::FileCopy(folder + "\\real\\src", link + "\\other"); }, forms::kPathNotFound},
        // A link at the file's own name is what Kill deletes, not its target.
        {"Kill of a link named like the file", [&] { forms::Kill(folder + "\\real\\panorama.com"); }, 0},
    };
    // Each call through a linked folder fails with kPathNotFound; MkDir of the link's own name
    // sees a taken name instead. Only the last case succeeds, removing the link itself.
    for (const auto& c : cases) {
        const std::map<std::string, std::string> before = fill_elsewhere();
        EXPECT_EQ(failure_number(c.call), c.number) << c.what;
        EXPECT_EQ(tree_of(elsewhere), before) << c.what;
    }
    // The last case removed the link at the file's name, no copy was made, and RmDir of the link
    // left it in place as a link.
    EXPECT_FALSE(host_exists(host + "/real/panorama.com"));
    EXPECT_FALSE(host_exists(host + "/real/copy"));
    struct stat st;
    ASSERT_EQ(::lstat((host + "/tarvesk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Another process of the user can plant anything at a name on drive C: at
// any moment. What is planted is never written through, and nothing waits on
// it: a FIFO would otherwise hang an open or a read for good.
TEST_F(Files, NamesTakenByOthersAreNeitherWrittenThroughNorWaitedOn) {
    // precious is what a planted name points to or shares its data with.
    const std::string precious = host + "/precious";
    const std::string name = folder + "\\panorama.com";
    const std::string at = host + "/panorama.com";
    forms::Picture picture{1, 1, {1, 2, 3}};
    write_host_file(host + "/src", "copied");

    enum Plant { HardLink, SymbolicLink, Fifo };
    const struct {
        const char* what;
        Plant plant;
        std::function<void()> call;
        int number;
    } cases[] = {
        {"SavePicture over a hard link", HardLink, [&] { forms::SavePicture(picture, name); }, forms::kPathFileAccess},
        {"SavePicture over a link", SymbolicLink, [&] { forms::SavePicture(picture, name); }, forms::kPathFileAccess},
        {"SavePicture over a FIFO", Fifo, [&] { forms::SavePicture(picture, name); }, forms::kPathFileAccess},
        {"OpenBinary of a FIFO", Fifo, [&] { forms::OpenBinary(name, forms::FreeFile()); }, forms::kPathFileAccess},
        {"FileCopy from a FIFO", Fifo, [&] { forms::FileCopy(name, folder + "\\copy"); }, forms::kPathFileAccess},
        {"FileCopy to a FIFO", Fifo, [&] { forms::FileCopy(folder + "\\src", name); }, forms::kPathFileAccess},
    };
    for (const auto& c : cases) {
        write_host_file(precious, "the user's own file");
        ::unlink(at.c_str());
        // precious is rewritten and the name freed before each plant, so every case checks it from
        // the same start.
        const int planted = c.plant == HardLink       ? ::link(precious.c_str(), at.c_str())
                            : c.plant == SymbolicLink ? ::symlink(precious.c_str(), at.c_str())
                                                      : ::mkfifo(at.c_str(), 0600);
        ASSERT_EQ(planted, 0) << c.what;
        ::alarm(20);  // a call that hangs ends the test binary instead of stalling the run
        // Each call fails with kPathFileAccess rather than writing, reading or blocking.
        EXPECT_EQ(failure_number(c.call), c.number) << c.what;
        ::alarm(0);
        // A hard link shares the file's data, so any write through the name would show here.
        EXPECT_EQ(read_host_file(precious), "the user's own file") << c.what;
        // Closes whatever a case may have opened before the next plant.
        for (int n = 1; n <= 255; ++n) forms::Close(std::int16_t(n));
    }
    // Copying from a FIFO fails without creating its destination.
    EXPECT_FALSE(host_exists(host + "/copy"));
}

// The removal that an abrupt end runs: the guard's file and then its folder,
// while a guard lives; never anything reached through a link.
TEST_F(Files, ScratchGuardRemovesItsFileAndFolderWhileItLives) {
    // While a guard lives, remove_scratch_now removes the guard's file and then its folder.
    const std::string dir = folder + "\\tarvesk", file = dir + "\\panorama.com";
    auto make_scratch = [&] {
        forms::MkDir(dir);
        write_host_file(host + "/tarvesk/panorama.com", "scratch");
    };
    {
        forms::ScratchGuard guard(file, dir);
        make_scratch();
        // A folder that held only the file is removed with it.
        forms::remove_scratch_now();
        EXPECT_FALSE(host_exists(host + "/tarvesk"));
        // A folder that holds more than the file stays, without the file.
        make_scratch();
        write_host_file(host + "/tarvesk/other", "someone else's");
        // The folder stays because it is not empty, but the file is still removed.
        forms::remove_scratch_now();
        EXPECT_FALSE(host_exists(host + "/tarvesk/panorama.com"));
        EXPECT_EQ(read_host_file(host + "/tarvesk/other"), "someone else's");
        std::filesystem::remove_all(host + "/tarvesk");
        // A link where the folder belongs leads nowhere.
        ::mkdir((host + "/elsewhere").c_str(), 0700);
        write_host_file(host + "/elsewhere/panorama.com", "what the link points to");
        ASSERT_EQ(::symlink((host + "/elsewhere").c_str(), (host + "/tarvesk").c_str()), 0);
        // With a link where the folder belongs, nothing behind the link is removed.
        forms::remove_scratch_now();
        EXPECT_EQ(read_host_file(host + "/elsewhere/panorama.com"), "what the link points to");
        ::unlink((host + "/tarvesk").c_str());
    }
    // Once the guard is gone, nothing is removed.
    make_scratch();
    // After the guard's scope ends, remove_scratch_now removes nothing.
    forms::remove_scratch_now();
    EXPECT_EQ(read_host_file(host + "/tarvesk/panorama.com"), "scratch");
}

}  // namespace
