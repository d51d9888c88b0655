// Reading the scratch BMP back: the two headers, the palette of a file below
// 24 bits per pixel (read and dropped), and the pixel bytes as they follow,
// each step skipped when it fails. upload_size() says how much of the
// result may be handed to glTexImage2D as 3-byte BGR pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace viewer {

struct BmpReadBack {
    // Info header fields that are used; 0 until read.
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::int16_t biBitCount = 0;
    std::int32_t biClrUsed = 0;
    std::int16_t bytes_per_pixel = 0;
    std::int32_t n = 0;
    bool n_valid = false;                // n was computed without overflow
    std::vector<std::uint8_t> pixels;    // n + 1 bytes
};

// read(buffer, size) reads from the current file position and returns the
// bytes read; it may fail by throwing.
using ReadFn = std::function<std::size_t(void* buffer, std::size_t size)>;
void read_back_bmp(BmpReadBack& bmp, const ReadFn& read);

struct UploadSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// The image size for the upload: the file's, when the pixel bytes read from
// the file cover every byte that OpenGL will read for it at this unpack
// alignment; otherwise 0 x 0, which uploads no image.
UploadSize upload_size(const BmpReadBack& bmp, int unpack_alignment);

}  // namespace viewer
