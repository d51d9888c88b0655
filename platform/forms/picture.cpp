#include "forms/picture.h"

#include <fcntl.h>
#include <unistd.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>
// After jpeglib.h: the set of messages depends on its configuration.
#include <jerror.h>

#include "bytes.h"
#include "failure.h"
#include "forms/files.h"

namespace forms {

namespace {

// Pictures larger than this are refused rather than allocated: no embedded
// picture comes close, and a damaged header must not ask for gigabytes.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;

[[noreturn]] void invalid_picture(const std::string& why) { fail(kInvalidPicture, "Invalid picture: " + why); }

using bytes::le16;
using bytes::le32;
using bytes::put16;
using bytes::put32;
std::int32_t le32s(const std::uint8_t* p) { return static_cast<std::int32_t>(le32(p)); }

// ---------------------------------------------------------------------------
// JPEG

// libjpeg reports fatal errors through error_exit, which must not return; it
// jumps back to decode_jpeg's setjmp with the message kept here.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about damaged or cut-short data end the decoding too: libjpeg would
// go on and deliver a picture with made-up parts. Other warnings are ignored.
void jpeg_emit_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
            jpeg_error_exit(cinfo);
        default:
            break;
    }
}

// CMYK as Adobe writes it (the marker says so) stores the inks inverted.
void cmyk_row_to_rgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = std::uint8_t((c * k + 127) / 255);
        out[1] = std::uint8_t((m * k + 127) / 255);
        out[2] = std::uint8_t((y * k + 127) / 255);
    }
}

// The decoding between setjmp and the end. A libjpeg error jumps out of here,
// so nothing in this frame may need destruction; the picture lives in the
// caller. Returns an error text for refusals of its own, else nullptr.
const char* jpeg_decode_into(jpeg_decompress_struct& cinfo, const std::uint8_t* data, std::size_t size,
                             Picture& picture) {
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (std::uint64_t(cinfo.image_width) * cinfo.image_height > kMaxPixels) return "picture too large";
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != (cmyk ? 4 : 3)) return "unsupported colour format";

    const JDIMENSION width = cinfo.output_width;
    picture.width = int(width);
    picture.height = int(cinfo.output_height);
    picture.rgb.assign(std::size_t(width) * cinfo.output_height * 3, 0);
    JSAMPARRAY scratch = nullptr;
    if (cmyk) scratch = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, width * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t* row = picture.rgb.data() + std::size_t(cinfo.output_scanline) * width * 3;
        if (cmyk) {
            if (jpeg_read_scanlines(&cinfo, scratch, 1) != 1) return "no scan lines";
            cmyk_row_to_rgb(scratch[0], row, width, cinfo.saw_Adobe_marker);
        } else {
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return "no scan lines";
        }
    }
    jpeg_finish_decompress(&cinfo);
    return nullptr;
}

// Runs the decoding under setjmp. Kept apart so that no local of this frame
// changes between setjmp and a longjmp back to it.
bool jpeg_decode_guarded(jpeg_decompress_struct& cinfo, JpegErrors& errors, const std::uint8_t* data,
                         std::size_t size, Picture& picture) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    if (const char* refusal = jpeg_decode_into(cinfo, data, size, picture)) {
        std::snprintf(errors.message, sizeof errors.message, "%s", refusal);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// BMP writing


}  // namespace

Picture decode_jpeg(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) invalid_picture("not JPEG data");
    if (size > std::numeric_limits<unsigned long>::max()) invalid_picture("JPEG data too large");
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpeg_error_exit;
    errors.pub.emit_message = jpeg_emit_message;
    Picture picture;
    bool ok = false;
    try {
        ok = jpeg_decode_guarded(cinfo, errors, data, size, picture);
    } catch (...) {  // the allocation of the pixels
        jpeg_destroy_decompress(&cinfo);
        throw;
    }
    jpeg_destroy_decompress(&cinfo);
    if (!ok) invalid_picture(std::string("JPEG: ") + errors.message);
    return picture;
}

bool jpeg_is_progressive(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
    std::size_t i = 2;
    while (i < size) {
        if (data[i] != 0xFF) return false;  // markers follow each other up to the frame header
        while (i < size && data[i] == 0xFF) ++i;  // fill bytes
        if (i >= size) return false;
        std::uint8_t marker = data[i++];
        switch (marker) {
            case 0xC2:  // progressive, Huffman
            case 0xCA:  // progressive, arithmetic
                return true;
            case 0xC0: case 0xC1: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
            case 0xC9: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
                return false;
            case 0xDA:  // scan data before any frame header
            case 0xD9:
                return false;
            case 0x01:
            case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
            case 0xD8:
                continue;  // markers without a length
            default:
                break;
        }
        if (size - i < 2) return false;
        std::size_t length = std::size_t(data[i] << 8 | data[i + 1]);
        if (length < 2 || size - i < length) return false;
        i += length;
    }
    return false;
}

// An icon stream: the directory, its first entry, then that entry's image as
// a DIB whose height counts the colour image and the AND mask below it. The
// colours are taken as they stand, which is the icon drawn on black: masked
// pixels keep their XOR colour (black for plain transparency).
Picture decode_ico(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 6) invalid_picture("icon too short");
    if (le16(data) != 0 || le16(data + 2) != 1) invalid_picture("not an icon");
    std::uint16_t count = le16(data + 4);
    if (count == 0) invalid_picture("icon without images");
    if (size < 6 + 16) invalid_picture("icon directory cut short");
    const std::uint8_t* entry = data + 6;
    std::uint64_t bytes = le32(entry + 8);
    std::uint64_t offset = le32(entry + 12);
    if (offset < 6 + 16 || offset > size || bytes > size - offset) invalid_picture("icon image outside the data");
    const std::uint8_t* image = data + offset;
    if (bytes >= 8 && std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0)
        invalid_picture("PNG-compressed icons are not supported");
    if (bytes < 40) invalid_picture("icon image header cut short");

    std::uint32_t header_size = le32(image);
    std::int32_t width = le32s(image + 4);
    std::int32_t double_height = le32s(image + 8);
    std::uint16_t planes = le16(image + 12);
    std::uint16_t bit_count = le16(image + 14);
    std::uint32_t compression = le32(image + 16);
    std::uint32_t colours_used = le32(image + 32);
    if (header_size < 40 || header_size > bytes) invalid_picture("bad icon image header");
    if (width <= 0 || width > 65535 || double_height <= 0 || double_height > 2 * 65535 || double_height % 2 != 0)
        invalid_picture("bad icon size");
    if (planes != 1) invalid_picture("bad icon planes");
    if (compression != 0) invalid_picture("compressed icon images are not supported");
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32)
        invalid_picture("unsupported icon colour depth " + std::to_string(bit_count));
    const int height = double_height / 2;

    std::uint64_t palette_entries = 0;
    if (bit_count <= 8) {
        palette_entries = colours_used ? colours_used : (1u << bit_count);
        if (palette_entries > (1u << bit_count)) invalid_picture("bad icon palette");
    }
    std::uint64_t palette_offset = header_size;
    std::uint64_t pixels_offset = palette_offset + palette_entries * 4;
    std::uint64_t stride = (std::uint64_t(width) * bit_count + 31) / 32 * 4;
    if (pixels_offset > bytes || stride * std::uint64_t(height) > bytes - pixels_offset)
        invalid_picture("icon image cut short");
    const std::uint8_t* palette = image + palette_offset;
    const std::uint8_t* pixels = image + pixels_offset;

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + std::size_t(height - 1 - y) * stride;  // bottom-up
        std::uint8_t* out = picture.rgb.data() + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint8_t* bgr;
            if (bit_count >= 24) {
                bgr = row + std::size_t(x) * (bit_count / 8);
            } else {
                std::size_t bit = std::size_t(x) * bit_count;
                unsigned shift = 8 - bit_count - unsigned(bit % 8);
                unsigned index = (row[bit / 8] >> shift) & ((1u << bit_count) - 1);
                if (index >= palette_entries) invalid_picture("icon colour index outside the palette");
                bgr = palette + std::size_t(index) * 4;
            }
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    }
    return picture;
}

Picture decode_picture(const std::uint8_t* data, std::size_t size) {
    if (data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return decode_jpeg(data, size);
    if (data && size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0)
        return decode_ico(data, size);
    invalid_picture("unknown picture format");
}

void SavePicture(const Picture& picture, const std::string& path) {
    if (picture.empty()) fail(kInvalidCall, "Invalid procedure call or argument: empty picture");
    const std::uint64_t width = std::uint64_t(picture.width);
    const std::uint64_t height = std::uint64_t(picture.height);
    if (picture.rgb.size() != width * height * 3)
        fail(kInvalidCall, "Invalid procedure call or argument: picture data does not match its size");
    const std::uint64_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint64_t image_size = stride * height;
    const std::uint64_t file_size = 54 + image_size;
    if (file_size > std::numeric_limits<std::uint32_t>::max())
        fail(kInvalidCall, "Invalid procedure call or argument: picture too large for a bitmap file");

    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(file_size));
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    put32(out, std::uint32_t(file_size));
    put16(out, 0);
    put16(out, 0);
    put32(out, 54);
    // BITMAPINFOHEADER
    put32(out, 40);
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height));  // positive: bottom-up rows
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // BI_RGB
    put32(out, std::uint32_t(image_size));
    put32(out, 2835);  // 72 dots per inch
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (std::uint64_t y = height; y-- > 0;) {
        const std::uint8_t* in = picture.rgb.data() + y * width * 3;
        for (std::uint64_t x = 0; x < width; ++x, in += 3) {
            out.push_back(in[2]);
            out.push_back(in[1]);
            out.push_back(in[0]);
        }
        for (std::uint64_t pad = width * 3; pad < stride; ++pad) out.push_back(0);
    }

    // Written only into a file made here and now: whatever already has the
    // name (a file, a link, a FIFO, even one planted a moment ago) is never
    // written through, and the save fails instead.
    ParentDir at(path);
    int fd = ::openat(at.fd(), at.name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        note_drive_failure(at, err);
        int number = (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG) ? kPathNotFound : kPathFileAccess;
        fail(number, std::string(number == kPathNotFound ? "Path not found: " : "Path/File access error: ") + path +
                         " (" + std::strerror(err) + ")");
    }
    const std::uint8_t* p = out.data();
    std::size_t left = out.size();
    int err = 0;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += w;
        left -= std::size_t(w);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        note_drive_failure(at, err);
        ::unlinkat(at.fd(), at.name(), 0);  // no half-written picture left behind
        fail(kPathFileAccess, "Path/File access error: writing " + path + " (" + std::strerror(err) + ")");
    }
}

}  // namespace forms
