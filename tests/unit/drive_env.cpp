// Gives the unit tests a drive C: of their own: a fresh private directory,
// named in ORVANDEL_DRIVE_C before any test asks for forms::drive_root()
// (which keeps its first answer), and removed when the test program ends.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

struct TestDrive {
    std::string dir;

    TestDrive() {
        try {
            dir = testsupport::make_private_dir("unit");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvandel unit tests: %s\n", e.what());
            std::abort();
        }
        ::setenv("ORVANDEL_DRIVE_C", dir.c_str(), 1);
    }

    ~TestDrive() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

TestDrive test_drive;

}  // namespace
