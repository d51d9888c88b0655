// Pictures of the forms runtime: decoding of embedded JPEG (baseline and
// progressive) and icon streams, and saving a picture as a BMP file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace forms {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, top row first
    bool empty() const { return width <= 0 || height <= 0; }
};

// Each throws forms::Failure on data it cannot decode.
Picture decode_jpeg(const std::uint8_t* data, std::size_t size);
Picture decode_ico(const std::uint8_t* data, std::size_t size);
Picture decode_picture(const std::uint8_t* data, std::size_t size);  // by signature
bool jpeg_is_progressive(const std::uint8_t* data, std::size_t size);

// Writes the picture as a 24-bit bottom-up BMP file (rows padded to 4 bytes)
// at a runtime path (drive letters mapped, see files.h), into a file that it
// creates: a name that is already taken is a path/file access failure, as is
// any other failed write; an empty picture is an invalid-call failure.
void SavePicture(const Picture& picture, const std::string& path);

}  // namespace forms
