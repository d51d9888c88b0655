// The in-memory registry and the helpers that read the desktop's password
// setting from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "shell/ekran_koru_yordam.h"
#include "test_support.h"
#include "win/registry.h"

namespace {

using testsupport::failure_number;

// The subkey and value name of the desktop password setting.
const char* const kDesktop = "Control Panel\\Desktop";
const char* const kUsePassword = "ScreenSaveUsePassword";

// REG_SZ data with its terminating zero, so sz("1") is 2 bytes.
std::vector<BYTE> sz(const std::string& text) {
    std::vector<BYTE> b(text.begin(), text.end());
    b.push_back(0);
    return b;
}
// The same text without the zero, for values stored unterminated.
std::vector<BYTE> bytes(const std::string& text) { return {text.begin(), text.end()}; }
// Four little-endian bytes, the layout of REG_DWORD data.
std::vector<BYTE> dword(std::uint32_t v) {
    std::vector<BYTE> b;
    testsupport::append_le32(b, v);
    return b;
}

// read_registry_value takes its root as a 32-bit int, so handles are cast before they are passed.
std::int32_t as_root(HKEY k) { return std::int32_t(k); }

// Each test starts and ends with an empty registry, and TearDown fails any test that leaves a key
// handle open.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { registry::clear(); }
    void TearDown() override {
        EXPECT_EQ(registry::open_keys(), 0) << "a key was left open";
        registry::clear();
    }
};

// password_enabled gives -1 when the setting is on and 0 otherwise. A string counts by its number,
// so 001 is on, and the subkey and value names match in any case.
TEST_F(Registry, PasswordIsEnabledWhenTheDesktopSettingReadsAsANonZeroNumber) {
    struct Stored {
        std::string subkey, name;
        DWORD type;
        std::vector<BYTE> data;
    };
    struct Case {
        const char* what;
        std::optional<Stored> stored;
        std::int16_t enabled;
    };
    const Case cases[] = {
        {"string 1", Stored{kDesktop, kUsePassword, REG_SZ, sz("1")}, -1},
        {"string 001", Stored{kDesktop, kUsePassword, REG_SZ, sz("001")}, -1},
        {"string 0", Stored{kDesktop, kUsePassword, REG_SZ, sz("0")}, 0},
        {"dword 1", Stored{kDesktop, kUsePassword, REG_DWORD, dword(1)}, -1},
        {"dword 0", Stored{kDesktop, kUsePassword, REG_DWORD, dword(0)}, 0},
        {"names in another case", Stored{"CONTROL PANEL\\desktop", "screensaveusepassword", REG_SZ, sz("1")}, -1},
        {"missing value", Stored{kDesktop, "ScreenSaveActive", REG_SZ, sz("1")}, 0},
        {"missing subkey", Stored{"Control Panel\\Colors", kUsePassword, REG_SZ, sz("1")}, 0},
        {"empty registry", std::nullopt, 0},
    };
    // The registry is cleared for each case so no value carries over, and each call must close
    // every key it opened.
    for (const Case& c : cases) {
        registry::clear();
        if (c.stored) registry::set_value(HKEY_CURRENT_USER, c.stored->subkey, c.stored->name, c.stored->type, c.stored->data);
        EXPECT_EQ(EkranKoruYordam::password_enabled(), c.enabled) << c.what;
        EXPECT_EQ(registry::open_keys(), 0) << c.what;
    }
}

// A DWORD is written as at least three digits, and then every value is cut to its data size less
// one. dword 1000 is 4 bytes, so 1000 becomes 100; abc without its zero is 3 bytes, so it becomes
// ab.
TEST_F(Registry, ReadValueWritesNumbersWithThreeDigitsAndDropsTheLastByteOfEveryValue) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
        const char* text;
    };
    const Case cases[] = {
        {"dword 0", REG_DWORD, dword(0), "000"},
        {"dword 1", REG_DWORD, dword(1), "001"},
        {"dword 7", REG_DWORD, dword(7), "007"},
        {"dword 42", REG_DWORD, dword(42), "042"},
        {"dword 999", REG_DWORD, dword(999), "999"},
        // The text is cut to the size of the data (4) less one.
        {"dword 1000", REG_DWORD, dword(1000), "100"},
        {"dword 65535", REG_DWORD, dword(65535), "655"},
        {"string with its zero", REG_SZ, sz("abc"), "abc"},
        {"string without a zero", REG_SZ, bytes("abc"), "ab"},
        {"254 characters fill the buffer", REG_SZ, sz(std::string(254, 'x')), nullptr},
        {"255 characters do not fit", REG_SZ, sz(std::string(255, 'x')), ""},
    };
    for (const Case& c : cases) {
        registry::clear();
        registry::set_value(HKEY_CURRENT_USER, kDesktop, kUsePassword, c.type, c.data);
        // A null text stands for 254 x's. 254 characters and a zero make 255 bytes and come back
        // whole, while 256 bytes give an empty string.
        std::string expected = c.text ? c.text : std::string(254, 'x');
        EXPECT_EQ(EkranKoruYordam::read_registry_value(as_root(HKEY_CURRENT_USER), kDesktop, kUsePassword), expected)
            << c.what;
        EXPECT_EQ(registry::open_keys(), 0) << c.what;
    }
}

TEST_F(Registry, ReadValueAcceptsOnlyThePredefinedRoots) {
    // The same value is stored under three roots, so a read through any of them can find it.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_DYN_DATA})
        registry::set_value(root, "Software\\Orvandel", "Name", REG_SZ, sz("x"));
    EXPECT_EQ(EkranKoruYordam::read_registry_value(as_root(HKEY_CLASSES_ROOT), "Software\\Orvandel", "Name"), "x");
    EXPECT_EQ(EkranKoruYordam::read_registry_value(as_root(HKEY_DYN_DATA), "Software\\Orvandel", "Name"), "x");
    // HKEY_DYN_DATA + 1 and 0 are refused with an empty string.
    EXPECT_EQ(EkranKoruYordam::read_registry_value(as_root(HKEY_DYN_DATA + 1), "Software\\Orvandel", "Name"), "");
    EXPECT_EQ(EkranKoruYordam::read_registry_value(0, "Software\\Orvandel", "Name"), "");

    // An open key would do as a root for the registry itself, but the helper
    // turns it away before asking.
    HKEY software = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software), ERROR_SUCCESS);
    HKEY through_handle = 0;
    ASSERT_EQ(RegOpenKeyExA(software, "Orvandel", 0, KEY_READ, &through_handle), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(through_handle), ERROR_SUCCESS);
    // The read is refused even though the value exists, and the helper opens nothing, so the count
    // stays at the one key this test holds.
    EXPECT_EQ(EkranKoruYordam::read_registry_value(as_root(software), "Orvandel", "Name"), "");
    EXPECT_EQ(registry::open_keys(), 1);
    EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
}

// An empty value fails with kInvalidCall, both as REG_BINARY read directly and as REG_SZ read
// through password_enabled. The key is closed before the failure, so open_keys stays 0.
TEST_F(Registry, ReadValueOfAnEmptyValueFailsAfterClosingTheKey) {
    registry::set_value(HKEY_CURRENT_USER, kDesktop, kUsePassword, REG_BINARY, {});
    EXPECT_EQ(failure_number([] {
                  EkranKoruYordam::read_registry_value(as_root(HKEY_CURRENT_USER), kDesktop, kUsePassword);
              }),
              forms::kInvalidCall);
    EXPECT_EQ(registry::open_keys(), 0);
    registry::set_value(HKEY_CURRENT_USER, kDesktop, kUsePassword, REG_SZ, {});
    // password_enabled passes the failure on instead of reading it as off.
    EXPECT_EQ(failure_number([] { EkranKoruYordam::password_enabled(); }), forms::kInvalidCall);
}

// The registry calls give the Windows error codes for missing keys and values, bad handles and
// short buffers.
TEST_F(Registry, CallsAnswerAsWindowsDoes) {
    registry::set_value(HKEY_CURRENT_USER, kDesktop, "Wallpaper", REG_SZ, sz("sky.bmp"));

    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDesktop, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // 0x1234 is neither a predefined root nor an open key.
    EXPECT_EQ(RegOpenKeyExA(0x1234, kDesktop, 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    // Failed opens leave no handle behind.
    EXPECT_EQ(registry::open_keys(), 0);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_READ, &key), ERROR_SUCCESS);
    // The opened handle is non-zero and below HKEY_CLASSES_ROOT, so it cannot clash with a
    // predefined root.
    EXPECT_GE(key, 1u);
    EXPECT_LT(key, HKEY_CLASSES_ROOT);

    DWORD type = 99;
    BYTE buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), BYTE('#'));
    // sky.bmp and its zero take 8 bytes.
    DWORD size = 7;  // one short
    // Value names match in any case. A buffer that is too small gives ERROR_MORE_DATA and sets
    // size to the bytes needed.
    EXPECT_EQ(RegQueryValueExA(key, "WALLPAPER", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    for (BYTE b : buffer) EXPECT_EQ(b, BYTE('#')) << "the buffer is left alone";

    size = 0;
    // A null buffer asks only for the size.
    EXPECT_EQ(RegQueryValueExA(key, "Wallpaper", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);

    type = 99;
    size = 8;
    EXPECT_EQ(RegQueryValueExA(key, "Wallpaper", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "sky.bmp");

    size = 8;
    // A missing value in an open key gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExA(key, "Pattern", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(registry::open_keys(), 1);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Once closed, a handle is dead: closing it again or querying through it gives
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    size = 8;
    EXPECT_EQ(RegQueryValueExA(key, "Wallpaper", nullptr, &type, buffer, &size), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

}  // namespace
