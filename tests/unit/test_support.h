// Small helpers shared by the unit tests and the integration tests.
#pragma once
#include "failure.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The failure number a call raises, or 0 when it returns normally.
template <class F>
int failure_number(F&& call) {
    try {
        call();
    } catch (const forms::Failure& f) {
        return f.number;
    }
    return 0;
}

// A fresh directory of the caller's own (mode 0700), named
// orvandel-<tag>-XXXXXX under $TMPDIR or /tmp. Throws when it cannot be made.
inline std::string make_private_dir(const std::string& tag) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvandel-" + tag + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory like " + pattern);
    ::chmod(pattern.c_str(), 0700);
    return pattern;
}

// A whole file of the host file system, byte for byte (empty when it cannot
// be read), as a std::string or as a vector of bytes.
template <class Out = std::string>
Out read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Out(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything below a host directory, links not followed: each entry's path
// with its content, "<dir>" for a folder and "-> target" for a link.
inline std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string path = entry.path().string();
        if (entry.is_symlink())
            tree[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[path] = "<dir>";
        else
            tree[path] = read_host_file(path);
    }
    return tree;
}

// Little-endian numbers (low byte first), as in BMP and ICO files.
inline std::uint16_t get_le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t get_le32(const std::uint8_t* p) {
    return std::uint32_t(get_le16(p)) | (std::uint32_t(get_le16(p + 2)) << 16);
}
inline void put_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
    put_le16(p, std::uint16_t(v));
    put_le16(p + 2, std::uint16_t(v >> 16));
}
inline void append_le16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void append_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    append_le16(b, std::uint16_t(v));
    append_le16(b, std::uint16_t(v >> 16));
}

}  // namespace testsupport
