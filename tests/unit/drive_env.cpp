// Gives the unit tests a drive C: of their own: a fresh private directory,
// named in ORVANDEL_DRIVE_C before any test asks for forms::drive_root()
// (which keeps its first answer), and removed when the test program ends.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestDrive {
    std::string dir;

    TestDrive() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvandel-unit-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("orvandel unit tests: mkdtemp");
            std::abort();
        }
        dir = pattern;
        ::chmod(dir.c_str(), 0700);
        ::setenv("ORVANDEL_DRIVE_C", dir.c_str(), 1);
    }

    ~TestDrive() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

TestDrive test_drive;

}  // namespace
