// Reading the scratch BMP back and deciding how much of it may be uploaded:
// well-formed files of the sizes the viewer writes, and files that are cut,
// oddly shaped or carry header values that must not be trusted.
#include "viewer/bmp_readback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "viewer/texture_choice.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using testsupport::put_le16;
using testsupport::put_le32;

// A BMP file: the headers, palette_entries * 4 palette bytes, then
// pixel_bytes bytes counting 1, 2, 3, ... (mod 251, never 0).
Bytes make_bmp(std::int32_t width, std::int32_t height, std::int16_t bits, std::int32_t clr_used,
               std::size_t palette_entries, std::size_t pixel_bytes) {
    Bytes b(54 + 4 * palette_entries + pixel_bytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(&b[2], std::uint32_t(b.size()));
    put_le32(&b[10], std::uint32_t(54 + 4 * palette_entries));
    put_le32(&b[14], 40);
    put_le32(&b[18], std::uint32_t(width));
    put_le32(&b[22], std::uint32_t(height));
    put_le16(&b[26], 1);
    put_le16(&b[28], std::uint16_t(bits));
    put_le32(&b[46], std::uint32_t(clr_used));
    for (std::size_t i = 0; i < pixel_bytes; ++i) b[54 + 4 * palette_entries + i] = std::uint8_t(1 + i % 251);
    return b;
}

// A file in memory; every read is logged with its offset and size.
struct MemoryFile {
    explicit MemoryFile(Bytes bytes) : data(std::move(bytes)) {}
    Bytes data;
    std::size_t pos = 0;
    struct Read {
        std::size_t offset, size;
    };
    std::vector<Read> reads;
    std::size_t requested = 0;
    bool fail_from_pixels = false;  // throw once the headers are read

    viewer::ReadFn reader() {
        return [this](void* buffer, std::size_t size) -> std::size_t {
            reads.push_back({pos, size});
            requested += size;
            if (fail_from_pixels && pos >= 54) throw std::runtime_error("read error");
            std::size_t n = pos < data.size() ? std::min(size, data.size() - pos) : 0;
            if (n) std::memcpy(buffer, data.data() + pos, n);
            pos += n;
            return n;
        };
    }
};

viewer::BmpReadBack read_file(MemoryFile& f) {
    viewer::BmpReadBack bmp;
    viewer::read_back_bmp(bmp, f.reader());
    return bmp;
}

struct Size {
    std::int32_t width, height;
};
Size upload(const viewer::BmpReadBack& bmp, int alignment = 4) {
    viewer::UploadSize u = viewer::upload_size(bmp, alignment);
    return {u.width, u.height};
}

TEST(BmpReadBack, TwentyFourBitFileIsReadWholeAfterTheHeaders) {
    const int w = 8, h = 5;
    MemoryFile f{make_bmp(w, h, 24, 0, 0, 3 * w * h)};
    viewer::BmpReadBack bmp = read_file(f);

    // File header, info header, then the pixels straight after: no palette.
    ASSERT_EQ(f.reads.size(), 3u);
    EXPECT_EQ(f.reads[0].offset, 0u);
    EXPECT_EQ(f.reads[0].size, 14u);
    EXPECT_EQ(f.reads[1].offset, 14u);
    EXPECT_EQ(f.reads[1].size, 40u);
    EXPECT_EQ(f.reads[2].offset, 54u);

    EXPECT_EQ(bmp.biWidth, w);
    EXPECT_EQ(bmp.biHeight, h);
    EXPECT_EQ(bmp.biBitCount, 24);
    EXPECT_EQ(bmp.bytes_per_pixel, 3);
    EXPECT_EQ(bmp.n, 3 * w * h);
    ASSERT_EQ(bmp.pixels.size(), std::size_t(3 * w * h + 1));
    EXPECT_EQ(f.reads[2].size, bmp.pixels.size());
    EXPECT_TRUE(std::equal(bmp.pixels.begin(), bmp.pixels.end() - 1, f.data.begin() + 54));
    EXPECT_EQ(bmp.pixels.back(), 0) << "the byte past an exact file stays 0";

    Size s = upload(bmp);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
}

TEST(BmpReadBack, ThirtyTwoBitFileHasFourBytesPerPixelAndUploadsWhole) {
    const int w = 6, h = 4;
    MemoryFile f{make_bmp(w, h, 32, 0, 0, 4 * w * h)};
    viewer::BmpReadBack bmp = read_file(f);
    ASSERT_EQ(f.reads.size(), 3u) << "no palette at 32 bits";
    EXPECT_EQ(bmp.bytes_per_pixel, 4);
    EXPECT_EQ(bmp.n, 4 * w * h);
    EXPECT_EQ(bmp.pixels.size(), std::size_t(4 * w * h + 1));
    Size s = upload(bmp);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
}

TEST(BmpReadBack, PaletteOfSmallDepthsIsSkippedButNothingIsUploaded) {
    // Below 24 bits the palette (biClrUsed + 1 entries) is read past; the
    // pixels are not 3-byte BGR, so handing them over as such would make
    // OpenGL read beyond the array.
    struct Case {
        std::int16_t bits;
        std::int32_t clr_used;
    };
    for (Case c : {Case{8, 255}, Case{8, 15}, Case{16, 0}, Case{4, 15}, Case{1, 1}}) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " clr_used " + std::to_string(c.clr_used));
        const int w = 16, h = 4;
        std::size_t row_bytes = std::size_t((w * c.bits + 31) / 32 * 4);
        MemoryFile f{make_bmp(w, h, c.bits, c.clr_used, std::size_t(c.clr_used) + 1, row_bytes * h)};
        viewer::BmpReadBack bmp = read_file(f);
        ASSERT_FALSE(f.reads.empty());
        const std::size_t pixels_at = 54 + 4 * (std::size_t(c.clr_used) + 1);
        EXPECT_EQ(f.reads.back().offset, pixels_at) << "pixels are read right after the palette";
        EXPECT_EQ(bmp.pixels.size(), std::size_t(bmp.n) + 1);
        Size s = upload(bmp, 1);
        EXPECT_EQ(s.width, 0);
        EXPECT_EQ(s.height, 0);
    }
}

TEST(BmpReadBack, HostileOrBrokenFilesUploadNothing) {
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::int16_t bits;
        std::int32_t clr_used;
        std::size_t pixel_bytes;
    };
    const Case cases[] = {
        {"huge palette count", 8, 8, 8, 0x7FFFFFFF, 64},
        {"negative palette count", 8, 8, 8, -7, 64},
        {"width times height beyond 32 bits", 65536, 65536, 24, 0, 16},
        {"times three beyond 32 bits", 40000, 20000, 24, 0, 16},
        {"negative height", 8, -8, 24, 0, 3 * 64},
        {"negative width", -8, 8, 24, 0, 3 * 64},
        {"both negative", -8, -8, 24, 0, 3 * 64},
        {"zero width", 0, 8, 24, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile f{make_bmp(c.width, c.height, c.bits, c.clr_used, 0, c.pixel_bytes)};
        viewer::BmpReadBack bmp = read_file(f);
        // Nothing is allocated or asked for beyond what the file could hold.
        EXPECT_LE(bmp.pixels.size(), std::size_t(1) << 20);
        EXPECT_LE(f.requested, std::size_t(1) << 20);
        for (int alignment : {1, 4}) {
            Size s = upload(bmp, alignment);
            EXPECT_EQ(s.width, 0) << "alignment " << alignment;
            EXPECT_EQ(s.height, 0) << "alignment " << alignment;
        }
    }
}

TEST(BmpReadBack, SizeOverflowLeavesTheCountAtZero) {
    for (auto [w, h] : {std::pair{65536, 65536}, std::pair{40000, 20000}, std::pair{-65536, 65536}}) {
        MemoryFile f{make_bmp(w, h, 24, 0, 0, 0)};
        viewer::BmpReadBack bmp = read_file(f);
        EXPECT_EQ(bmp.n, 0) << w << " x " << h;
        EXPECT_FALSE(bmp.n_valid) << w << " x " << h;
        EXPECT_EQ(bmp.pixels.size(), 1u) << w << " x " << h;
    }
}

TEST(BmpReadBack, FailingReaderLeavesEverythingEmpty) {
    viewer::BmpReadBack bmp;
    int calls = 0;
    viewer::read_back_bmp(bmp, [&](void*, std::size_t) -> std::size_t {
        ++calls;
        throw std::runtime_error("no file");
    });
    EXPECT_GT(calls, 0);
    EXPECT_EQ(bmp.biWidth, 0);
    EXPECT_EQ(bmp.biHeight, 0);
    EXPECT_EQ(bmp.biBitCount, 0);
    EXPECT_EQ(bmp.biClrUsed, 0);
    EXPECT_EQ(bmp.n, 0);
    EXPECT_EQ(bmp.pixels.size(), 1u);
    Size s = upload(bmp);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);

}

TEST(BmpReadBack, MissingPixelsLeaveZerosThatStillFitTheUpload) {
    // The array is allocated at its full size before it is filled, so a file
    // cut short or a failing pixel read leaves zeros, never too few bytes.
    struct Case {
        const char* what;
        std::size_t pixel_bytes;
        bool fail_from_pixels;
    };
    const Case cases[] = {
        {"pixels cut short", 3 * 4 * 4 - 10, false},
        {"no pixels at all", 0, false},
        {"pixel read fails", 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile f{make_bmp(4, 4, 24, 0, 0, c.pixel_bytes)};
        f.fail_from_pixels = c.fail_from_pixels;
        viewer::BmpReadBack bmp = read_file(f);
        ASSERT_EQ(bmp.pixels.size(), 49u);
        EXPECT_EQ(bmp.pixels[47], 0) << "the unread tail is zero";
        Size s = upload(bmp);
        EXPECT_EQ(s.width, 4);
        EXPECT_EQ(s.height, 4);
    }
}

TEST(BmpReadBack, RowsThatAreNotMultiplesOfTheAlignmentNeedTheirPadding) {
    // Width 3 at 24 bits: 9 bytes a row, which OpenGL reads with a stride of
    // 12 at unpack alignment 4; the array holds 3*w*h + 1 bytes only.
    struct Case {
        std::int32_t width, height;
        std::int16_t bits;
        int alignment;
        bool uploads;
    };
    const Case cases[] = {
        {3, 2, 24, 4, false},  // needs 12 + 9 = 21 bytes, holds 19
        {3, 2, 24, 1, true},   // tightly packed: 18 of 19
        {3, 1, 24, 4, true},   // one row: no stride involved
        {5, 4, 24, 2, false},  // stride 16: needs 63, holds 61
        {3, 2, 32, 4, true},   // 4 bytes a pixel leave room: needs 21, holds 25
        {4, 3, 24, 4, true},   // 12-byte rows are aligned already
        {4, 3, 24, 8, false},  // stride 16: needs 44, holds 37
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.bits) +
                     " bits, alignment " + std::to_string(c.alignment));
        // The file carries its rows padded to 4 bytes, as a BMP writer pads them.
        std::size_t row_bytes = std::size_t((c.width * c.bits + 31) / 32 * 4);
        MemoryFile f{make_bmp(c.width, c.height, c.bits, 0, 0, row_bytes * std::size_t(c.height))};
        viewer::BmpReadBack bmp = read_file(f);
        Size s = upload(bmp, c.alignment);
        EXPECT_EQ(s.width, c.uploads ? c.width : 0);
        EXPECT_EQ(s.height, c.uploads ? c.height : 0);
    }
}

TEST(TextureChoice, SmallPanoramaAndLowNoticeExactlyAt1024) {
    struct Case {
        std::int32_t max_texture;
        viewer::Panorama panorama;
        viewer::QualityNotice notice;
    };
    using viewer::Panorama;
    using viewer::QualityNotice;
    const Case cases[] = {
        {1024, Panorama::Small, QualityNotice::Low},     {1023, Panorama::Large, QualityNotice::Medium},
        {1025, Panorama::Large, QualityNotice::Medium},  {2048, Panorama::Large, QualityNotice::Medium},
        {4096, Panorama::Large, QualityNotice::Medium},  {8192, Panorama::Large, QualityNotice::Medium},
        {0, Panorama::Large, QualityNotice::Medium},     {512, Panorama::Large, QualityNotice::Medium},
        {-1024, Panorama::Large, QualityNotice::Medium},
    };
    for (const Case& c : cases) {
        viewer::TextureChoice choice = viewer::choose_texture(c.max_texture);
        EXPECT_EQ(choice.panorama, c.panorama) << c.max_texture;
        EXPECT_EQ(choice.notice, c.notice) << c.max_texture;
    }
}

}  // namespace
