// The password and registry helpers of EkranKoruYordam: the screen-saver
// password check and the "password on resume" setting of the desktop.
#include "forms/conv.h"
#include "shell/ekran_koru_yordam.h"
#include "viewer/form1.h"
#include "win/password.h"
#include "win/registry.h"

namespace EkranKoruYordam {

namespace {
constexpr std::int32_t kFirstPredefinedKey = -2147483647 - 1;  // HKEY_CLASSES_ROOT
constexpr std::int32_t kLastPredefinedKey = -2147483642;       // HKEY_DYN_DATA
constexpr DWORD kValueBufferSize = 255;
}  // namespace

std::int16_t verify_password() {
    // The viewer's window owns the password dialog; asking for it loads the viewer.
    HWND owner = viewer::Form1::instance().hWnd();
    auto VerifyScreenSavePwd = password_service::verify_entry();
    std::int32_t answer = VerifyScreenSavePwd(std::int32_t(owner));
    return std::int16_t(std::uint16_t(std::uint32_t(answer) & 0xFFFFu));
}

std::int16_t password_enabled() {
    std::string text = read_registry_value(std::int32_t(HKEY_CURRENT_USER), "Control Panel\\Desktop",
                                           "ScreenSaveUsePassword");
    double number = forms::Val(text);
    return number != 0 ? std::int16_t(-1) : std::int16_t(0);
}

std::string read_registry_value(const std::int32_t& root, const std::string& subkey, const std::string& value_name) {
    if (root < kFirstPredefinedKey || root > kLastPredefinedKey) return "";
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY(std::uint32_t(root)), subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";

    std::string result;
    try {
        DWORD size = kValueBufferSize;
        DWORD type = 0;
        std::string buffer = forms::Space(kValueBufferSize);
        LONG rc = RegQueryValueExA(key, value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                   &size);
        if (rc == ERROR_SUCCESS) {
            if (type == REG_DWORD) {
                // Little-endian bytes; the top byte is added in double precision
                // and the sum kept as a single before it is written out.
                auto byte = [&](int i) { return std::int32_t(static_cast<unsigned char>(buffer[std::size_t(i)])); };
                std::int32_t low = byte(0) + byte(1) * 256 + byte(2) * 65536;
                float number = float(double(low) + double(byte(3)) * 16777216.0);
                buffer = forms::Format000(number);
            }
            // Every type drops the last byte (a string's terminating zero).
            result = forms::Left(buffer, long(std::int32_t(size)) - 1);
        }
    } catch (...) {
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(key);
    return result;
}

}  // namespace EkranKoruYordam
