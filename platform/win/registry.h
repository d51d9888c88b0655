// The registry: RegOpenKeyExA, RegQueryValueExA and RegCloseKey with their
// Windows results. Linux has no registry, so this one lives in memory and
// starts empty: nothing is read from or written to disk. Tests fill it
// through the registry:: calls below.
//
// Key and value names compare without regard to (ASCII) case; a subkey path
// is a list of names separated by backslashes. Keys exist when a value was
// set in them or below them; the predefined roots always exist. Value data
// are kept as the bytes given (a REG_SZ value holds its terminating zero only
// when it was stored with one).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "win/win.h"

using HKEY = std::uint32_t;
using REGSAM = DWORD;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_READ = 0x20019;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;

// Opens root\subkey (root: a predefined key or an open key). An empty or
// null subkey opens root itself again. Missing key: ERROR_FILE_NOT_FOUND.
LONG RegOpenKeyExA(HKEY root, const char* subkey, DWORD options, REGSAM access, HKEY* result);
// Reads a value (null or empty name: the key's default value). With data
// null only the size is reported. A buffer smaller than the data gives
// ERROR_MORE_DATA with *size set to the size needed and the buffer untouched.
LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Closing a predefined key does nothing and succeeds.
LONG RegCloseKey(HKEY key);

// The in-memory registry's test interface.
namespace registry {
// Creates root\subkey (and the keys above it) as needed and sets the value.
void set_value(HKEY root, const std::string& subkey, const std::string& name, DWORD type, std::vector<BYTE> data);
// Removes every key and value and forgets every open handle.
void clear();
// The number of keys opened and not yet closed.
int open_keys();
}  // namespace registry
