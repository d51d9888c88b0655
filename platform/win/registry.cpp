// The in-memory registry: a tree of keys under each predefined root, and a
// table of the handles this program has open.
#include "win/registry.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

// The bytes are returned unchanged by RegQueryValueExA. The type is stored but never checked
// against the data.
struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Names are lowered before use, so lookups ignore case for ASCII letters only.
struct Key {
    std::map<std::string, std::unique_ptr<Key>> subkeys;  // by lower-case name
    std::map<std::string, Value> values;                  // by lower-case name
};

// A root's tree is created empty the first time key_of touches it.
std::map<HKEY, Key> g_roots;
// These point into the trees in g_roots, which is why clear() empties this map as well.
std::map<HKEY, Key*> g_open;  // open handles and the key each names
// Handles start at 0x100 and go up by 4. They are never reused within a run.
HKEY g_next_handle = 0x100;
constexpr HKEY kHandleStep = 4;

bool is_predefined(HKEY k) { return k >= HKEY_CLASSES_ROOT && k <= HKEY_DYN_DATA; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Empty segments are skipped, so "A\\\\B\\" gives "a" and "b". A null or empty subkey gives no
// parts, which names the root itself.
std::vector<std::string> path_parts(const char* subkey) {
    std::vector<std::string> parts;
    if (!subkey) return parts;
    std::string_view rest(subkey);
    while (!rest.empty()) {
        auto slash = rest.find('\\');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) parts.push_back(lower(part));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

// The key a handle names, or null for a handle that is neither predefined nor open.
Key* key_of(HKEY k) {
    if (is_predefined(k)) return &g_roots[k];
    auto it = g_open.find(k);
    return it == g_open.end() ? nullptr : it->second;
}

}  // namespace

// Each success makes a new handle, even for a key that is already open, so each one must be
// closed; open_keys counts them. On failure, *result is left untouched.
LONG RegOpenKeyExA(HKEY root, const char* subkey, DWORD, REGSAM, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    Key* key = key_of(root);
    if (!key) return ERROR_INVALID_HANDLE;
    for (const std::string& part : path_parts(subkey)) {
        auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        key = it->second.get();
    }
    HKEY handle = g_next_handle;
    g_next_handle += kHandleStep;
    g_open[handle] = key;
    *result = handle;
    return ERROR_SUCCESS;
}

// With null data, only the size is reported. If the buffer is too small, nothing is copied: for
// example, a 10-byte value with *size 8 sets *size to 10 and returns ERROR_MORE_DATA.
LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    Key* k = key_of(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    auto it = k->values.find(lower(value_name ? value_name : ""));
    if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
    const Value& v = it->second;
    DWORD needed = DWORD(v.data.size());
    if (type) *type = v.type;
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Closing a predefined root always succeeds. Closing the same handle a second time returns
// ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
    if (is_predefined(key)) return ERROR_SUCCESS;
    return g_open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace registry {

// Creates any missing keys along the path and replaces a value that already has the name. An
// unknown root handle is ignored without any error.
void set_value(HKEY root, const std::string& subkey, const std::string& name, DWORD type, std::vector<BYTE> data) {
    Key* key = key_of(root);
    if (!key) return;
    for (const std::string& part : path_parts(subkey.c_str())) {
        auto& child = key->subkeys[part];
        if (!child) child = std::make_unique<Key>();
        key = child.get();
    }
    key->values[lower(name)] = Value{type, std::move(data)};
}

// Every handle held by a caller stops being valid, and all keys and values are dropped.
void clear() {
    g_open.clear();
    g_roots.clear();
}

int open_keys() { return int(g_open.size()); }

}  // namespace registry
