/*
 * Reads a BMP through a caller-supplied read function: the 14-byte file header, the 40-byte info
 * header, a palette that is skipped, then the pixel bytes. Each step runs under skip_on_failure,
 * so a failing step leaves its fields at their previous values and the next step still runs.
 * upload_size then checks whether the pixel bytes read cover a texture upload.
 */
#include "viewer/bmp_readback.h"

#include <limits>

#include "bytes.h"
#include "failure.h"
#include "forms/conv.h"

namespace viewer {

namespace {
// The casts to signed types keep the header fields signed, so a negative width or height stays
// negative.
std::int32_t le32(const std::uint8_t* p) { return std::int32_t(bytes::le32(p)); }
std::int16_t le16(const std::uint8_t* p) { return std::int16_t(bytes::le16(p)); }
}  // namespace

void read_back_bmp(BmpReadBack& bmp, const ReadFn& read) {
    using forms::skip_on_failure;
    // File header: read whole, nothing of it is used.
    skip_on_failure([&] {
        std::uint8_t file_header[14] = {};
        read(file_header, sizeof file_header);
    });
    // Info header, as one block of 40 bytes.
    skip_on_failure([&] {
        std::uint8_t info[40] = {};
        read(info, sizeof info);
        // These are the info header offsets of width, height, bit count and colors used.
        bmp.biWidth = le32(info + 4);
        bmp.biHeight = le32(info + 8);
        bmp.biBitCount = le16(info + 14);
        bmp.biClrUsed = le32(info + 32);
    });
    // Below 24 bits per pixel a palette of biClrUsed + 1 entries follows; it
    // is read past and not kept.
    skip_on_failure([&] {
        if (bmp.biBitCount >= 24) return;
        if (bmp.biClrUsed < 0) forms::fail(forms::kSubscriptOutOfRange, "Subscript out of range");
        // Each palette entry is 4 bytes, so biClrUsed 255 skips 1024 bytes. A negative count fails
        // before this point.
        std::uint64_t left = 4 * (std::uint64_t(bmp.biClrUsed) + 1);
        std::uint8_t chunk[4096];
        while (left > 0) {
            std::size_t want = left < sizeof chunk ? std::size_t(left) : sizeof chunk;
            std::size_t got = read(chunk, want);
            // A short read ends the skip without failing.
            if (got < want) break;  // end of file
            left -= want;
        }
    });
    skip_on_failure([&] { bmp.bytes_per_pixel = forms::CInt(double(bmp.biBitCount) / 8.0); });
    skip_on_failure([&] {
        // Width times height, then times bytes per pixel, each checked against the int32 range.
        // 1000 x 1000 x 3 gives 3000000, while 50000 x 50000 overflows, which leaves n at 0 and
        // n_valid false.
        std::int64_t n = std::int64_t(bmp.biWidth) * bmp.biHeight;
        if (n > std::numeric_limits<std::int32_t>::max() || n < std::numeric_limits<std::int32_t>::min())
            forms::fail(forms::kOverflow, "Overflow");
        n *= bmp.bytes_per_pixel;
        if (n > std::numeric_limits<std::int32_t>::max() || n < std::numeric_limits<std::int32_t>::min())
            forms::fail(forms::kOverflow, "Overflow");
        bmp.n = std::int32_t(n);
        bmp.n_valid = true;
    });
    skip_on_failure([&] {
        // A negative n, such as from a negative height, fails here. Otherwise n + 1 bytes are
        // read.
        if (bmp.n < 0) forms::fail(forms::kSubscriptOutOfRange, "Subscript out of range");
        bmp.pixels.assign(std::size_t(bmp.n) + 1, 0);
        read(bmp.pixels.data(), bmp.pixels.size());
    });
}

UploadSize upload_size(const BmpReadBack& bmp, int unpack_alignment) {
    // Anything below 24 bits, a failed size or a size that is not positive uploads nothing.
    if (!bmp.n_valid || bmp.biBitCount < 24 || bmp.biWidth <= 0 || bmp.biHeight <= 0) return {};
    std::uint64_t row = 3 * std::uint64_t(bmp.biWidth);
    std::uint64_t a = unpack_alignment > 0 ? std::uint64_t(unpack_alignment) : 1;
    // Each row except the last is padded to the alignment. For example, width 101 at alignment 4
    // gives row 303 and stride 304, so height 2 needs 304 + 303 = 607 bytes, exactly the n + 1
    // bytes of pixels for 101 x 2 x 3.
    std::uint64_t stride = (row + a - 1) / a * a;
    std::uint64_t needed = stride * (std::uint64_t(bmp.biHeight) - 1) + row;
    if (needed > bmp.pixels.size()) return {};
    return {bmp.biWidth, bmp.biHeight};
}

}  // namespace viewer
