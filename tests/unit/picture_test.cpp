/*
 * Checks the picture decoders and the bitmap saver against streams that the test builds itself.
 * JPEG streams come from libjpeg in four colour layouts, and icon streams are written byte by byte
 * at four depths. Each stream is decoded and compared pixel by pixel with the colours it was made
 * from. Damaged copies, cut-short prefixes and random bytes must all fail with kInvalidPicture.
 * The saver tests compare the written bitmap byte for byte, and check that a failed save makes no
 * file and leaves an existing one as it was.
 */
#include "forms/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "failure.h"
#include "test_support.h"
#include "forms/files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One colour as three 0 to 255 channels held in ints.
struct Rgb {
    int r, g, b;
};

using testsupport::append_le16;
using testsupport::append_le32;
using testsupport::failure_number;
using testsupport::read_host_file;

// Reads pixel (x, y) from the packed, top-row-first buffer at three bytes a pixel, so in a 32-wide
// picture (8, 4) starts at byte (4 * 32 + 8) * 3 = 408.
Rgb pixel(const forms::Picture& p, int x, int y) {
    const std::uint8_t* px = p.rgb.data() + (std::size_t(y) * p.width + x) * 3;
    return {px[0], px[1], px[2]};
}

// Each channel is checked on its own, and where is added to any failure so the bad pixel can be
// found.
void expect_near(const Rgb& got, const Rgb& want, int tolerance, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

// ---------------------------------------------------------------------------
// JPEG streams made here with libjpeg.

enum class Kind { Baseline, Progressive, Gray, AdobeCmyk };

// A 32x16 picture in quadrants: red top left, blue top right, green bottom
// left, white bottom right (grey levels of these for the grey kind).
const Rgb kQuadrants[2][2] = {{{255, 0, 0}, {0, 0, 255}}, {{0, 255, 0}, {255, 255, 255}}};
// Both sizes are even, so the quadrant borders fall at x = 16 and y = 8.
constexpr int kJpegWidth = 32, kJpegHeight = 16;

// Luma with weights of 299, 587 and 114 thousandths, rounded by adding 500 before the division:
// red gives (255 * 299 + 500) / 1000 = 76, and white gives 255.
int gray_of(const Rgb& c) { return (c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000; }

// Compresses the quadrant picture into memory in the given layout, with an optional comment
// segment, and returns the bytes.
Bytes make_jpeg(Kind kind, const char* comment = nullptr) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; the bytes are copied out and the buffer is freed
    // at the end.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kJpegWidth;
    cinfo.image_height = kJpegHeight;
    switch (kind) {
        case Kind::Gray:
            cinfo.input_components = 1;
            cinfo.in_color_space = JCS_GRAYSCALE;
            break;
        case Kind::AdobeCmyk:
            cinfo.input_components = 4;
            cinfo.in_color_space = JCS_CMYK;
            break;
        default:
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_RGB;
    }
    // jpeg_set_defaults reads in_color_space, so the component count and colour space must be set
    // before it.
    jpeg_set_defaults(&cinfo);
    // Quality 95 keeps the loss small; TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&cinfo, 95, TRUE);
    // Switches to the progressive scan script, which jpeg_is_progressive must later detect.
    if (kind == Kind::Progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers can only be written between jpeg_start_compress and the first scanline, so the
    // comment lands ahead of the frame header.
    if (comment) jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), unsigned(std::strlen(comment)));
    // One scanline buffer is reused for every row, at input_components samples a pixel.
    std::vector<JSAMPLE> row(std::size_t(kJpegWidth) * cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < kJpegWidth; ++x) {
            // The first index is 1 for the bottom half (scanline 8 onwards) and the second is 1
            // for the right half (x 16 onwards).
            const Rgb& c = kQuadrants[cinfo.next_scanline >= kJpegHeight / 2][x >= kJpegWidth / 2];
            JSAMPLE* out = row.data() + std::size_t(x) * cinfo.input_components;
            if (kind == Kind::Gray) {
                out[0] = JSAMPLE(gray_of(c));
            } else if (kind == Kind::AdobeCmyk) {
                // Inverted inks, as Adobe writes them: 255 is no ink; no black ink used.
                out[0] = JSAMPLE(c.r);
                out[1] = JSAMPLE(c.g);
                out[2] = JSAMPLE(c.b);
                out[3] = 255;
            } else {
                out[0] = JSAMPLE(c.r);
                out[1] = JSAMPLE(c.g);
                out[2] = JSAMPLE(c.b);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes the end marker and sets size; destroying frees libjpeg's own state but not
    // buffer.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// For each layout, the centre of every quadrant must come back near its colour, and decode_picture
// must give exactly the same pixels as decode_jpeg.
TEST(DecodeJpeg, GivesTheColoursInPlaceTopRowFirstForEveryKindOfStream) {
    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {{Kind::Baseline, "baseline"},
                 {Kind::Progressive, "progressive"},
                 {Kind::Gray, "grey"},
                 {Kind::AdobeCmyk, "Adobe CMYK"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        Bytes jpeg = make_jpeg(k.kind);
        forms::Picture p = forms::decode_jpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(p.width, kJpegWidth);
        ASSERT_EQ(p.height, kJpegHeight);
        // The output is three bytes a pixel in every layout, so grey and CMYK streams come back as
        // RGB.
        ASSERT_EQ(p.rgb.size(), std::size_t(kJpegWidth * kJpegHeight * 3));
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                Rgb want = kQuadrants[qy][qx];
                // A grey stream can only give back its grey level, on all three channels.
                if (k.kind == Kind::Gray) want = {gray_of(want), gray_of(want), gray_of(want)};
                // The samples are at (8, 4), (24, 4), (8, 12) and (24, 12), away from the borders
                // where compression smears colours together.
                int x = qx * kJpegWidth / 2 + kJpegWidth / 4, y = qy * kJpegHeight / 2 + kJpegHeight / 4;
                // The tolerance of 40 covers the loss from lossy compression.
                expect_near(pixel(p, x, y), want, 40, "at " + std::to_string(x) + "," + std::to_string(y));
            }
        forms::Picture by_signature = forms::decode_picture(jpeg.data(), jpeg.size());
        EXPECT_EQ(by_signature.rgb, p.rgb);
    }
}

TEST(DecodeJpeg, TellsProgressiveStreamsFromBaselineOnes) {
    Bytes baseline = make_jpeg(Kind::Baseline);
    Bytes progressive = make_jpeg(Kind::Progressive);
    EXPECT_FALSE(forms::jpeg_is_progressive(baseline.data(), baseline.size()));
    EXPECT_TRUE(forms::jpeg_is_progressive(progressive.data(), progressive.size()));
    // The bytes of a progressive frame marker inside a segment before the
    // real frame header are data, not a marker.
    Bytes tricky = make_jpeg(Kind::Baseline, "\xFF\xC2\xFF\xC2");
    EXPECT_FALSE(forms::jpeg_is_progressive(tricky.data(), tricky.size()));
    // Without the start marker at the front, the bytes are not read as JPEG at all, even though FF
    // C2 follows.
    const std::uint8_t garbage[] = {0x12, 0xFF, 0xC2, 0x00};
    EXPECT_FALSE(forms::jpeg_is_progressive(garbage, sizeof garbage));
}

// Every prefix of a baseline and of a progressive stream, from empty to one byte short, must be
// refused.
TEST(DecodeJpeg, RefusesEveryCutShortStream) {
    for (Kind kind : {Kind::Baseline, Kind::Progressive}) {
        Bytes jpeg = make_jpeg(kind);
        for (std::size_t n = 0; n < jpeg.size(); ++n) {
            Bytes cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(n));
            int number = failure_number([&] { forms::decode_jpeg(cut.data(), cut.size()); });
            ASSERT_EQ(number, forms::kInvalidPicture) << "cut at " << n << " of " << jpeg.size();
        }
    }
}

TEST(DecodeJpeg, RefusesDamagedAndForeignData) {
    Bytes jpeg = make_jpeg(Kind::Baseline);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    Bytes noise(600);
    for (auto& b : noise) b = std::uint8_t(random());
    noise[0] = 0x12;  // no JPEG or icon signature
    // The same noise behind a real start marker, so the decoder must get past the signature before
    // it refuses.
    Bytes soi_then_noise = noise;
    soi_then_noise[0] = 0xFF;
    soi_then_noise[1] = 0xD8;
    Bytes zero_width = jpeg;
    // Finds the first baseline frame marker, FF C0; the bound i + 8 < size keeps both width bytes
    // in range, and starting at 2 skips the start marker.
    for (std::size_t i = 2; i + 8 < zero_width.size(); ++i)
        if (zero_width[i] == 0xFF && zero_width[i + 1] == 0xC0) {
            zero_width[i + 7] = 0;  // width, after length, precision and height
            zero_width[i + 8] = 0;
            break;
        }
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {{"random bytes", noise}, {"start marker then random bytes", soi_then_noise}, {"zero width", zero_width}};
    // decode_picture must refuse each case as well as decode_jpeg.
    for (const auto& c : cases) {
        EXPECT_EQ(failure_number([&] { forms::decode_jpeg(c.data.data(), c.data.size()); }), forms::kInvalidPicture)
            << c.name;
        EXPECT_EQ(failure_number([&] { forms::decode_picture(c.data.data(), c.data.size()); }), forms::kInvalidPicture)
            << c.name;
    }
}

// ---------------------------------------------------------------------------
// Icon streams made here: a directory with one entry and a DIB of the given
// depth with its AND mask.

// A 3x2 picture; 3 columns make rows that need padding at every depth.
const Rgb kIcon[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {0, 0, 0}, {255, 255, 0}}};

// Builds an icon file: a 6-byte directory, one 16-byte entry, then at offset 22 a DIB with a
// 40-byte info header, a palette at depths of 8 bits and below, bottom-up pixel rows and the AND
// mask.
Bytes make_ico(int bit_count) {
    const int width = 3, height = 2;
    Bytes dib;
    append_le32(dib, 40);
    append_le32(dib, width);
    // The DIB height counts pixel rows and mask rows together, so it is twice the icon height.
    append_le32(dib, height * 2);
    append_le16(dib, 1);
    append_le16(dib, unsigned(bit_count));
    // Compression 0, image size 0 and both resolutions 0.
    append_le32(dib, 0);
    append_le32(dib, 0);
    append_le32(dib, 0);
    append_le32(dib, 0);
    append_le32(dib, bit_count == 8 ? 6 : 0);  // colours used: 0 means all 2^depth
    // Important colours: 0.
    append_le32(dib, 0);
    if (bit_count <= 8) {
        // At 8 bits only the 6 colours used are written, and at 4 bits all 16: the six icon
        // colours first, then grey filler. Either way, pixel (x, y) has index y * 3 + x.
        int entries = bit_count == 8 ? 6 : 1 << bit_count;
        for (int i = 0; i < entries; ++i) {
            Rgb c = i < 6 ? kIcon[i / 3][i % 3] : Rgb{7, 7, 7};
            // Each palette entry is blue, green, red, then a zero byte.
            dib.insert(dib.end(), {std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 0});
        }
    }
    // Rows round up to whole 4-byte words: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 * 4
    // = 12 bytes; at 4 bits, (12 + 31) / 32 * 4 = 4.
    const std::size_t stride = (std::size_t(width) * bit_count + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {  // bottom row first
        Bytes row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const Rgb& c = kIcon[y][x];
            int index = y * 3 + x;
            if (bit_count >= 24) {
                std::uint8_t* px = row.data() + std::size_t(x) * (bit_count / 8);
                px[0] = std::uint8_t(c.b);
                px[1] = std::uint8_t(c.g);
                px[2] = std::uint8_t(c.r);
                // The decode test expects these colours exactly, so this alpha byte must not alter
                // them.
                if (bit_count == 32) px[3] = 0x80;
            } else if (bit_count == 8) {
                row[std::size_t(x)] = std::uint8_t(index);
            } else {  // 4: the left pixel in the high nibble
                // Pixels 0 and 2 go in the high nibbles of bytes 0 and 1, and pixel 1 goes in the
                // low nibble of byte 0; the indexes 0 to 5 fit in a nibble.
                row[std::size_t(x) / 2] |= std::uint8_t(index << (x % 2 ? 0 : 4));
            }
        }
        dib.insert(dib.end(), row.begin(), row.end());
    }
    for (int y = 0; y < height; ++y) append_le32(dib, 0);  // AND mask: 1 bit a pixel, rows of 4 bytes

    Bytes ico;
    // Reserved 0, type 1 for an icon, and one image.
    append_le16(ico, 0);
    append_le16(ico, 1);
    append_le16(ico, 1);
    // The entry holds the width, the height, 0 colours and a reserved 0.
    ico.insert(ico.end(), {std::uint8_t(width), std::uint8_t(height), 0, 0});
    append_le16(ico, 1);
    append_le16(ico, unsigned(bit_count));
    // The entry's byte count and offset locate the DIB; the offset 22 is 6 directory bytes plus 16
    // entry bytes.
    append_le32(ico, std::uint32_t(dib.size()));
    append_le32(ico, 22);
    ico.insert(ico.end(), dib.begin(), dib.end());
    return ico;
}

// The tolerance is 0 because no step of the icon path is lossy. Each pixel must come back exactly
// and in top-row-first order, even though the DIB stores the bottom row first.
TEST(DecodeIco, GivesThePixelsTopRowFirstAtEveryDepth) {
    for (int bit_count : {24, 32, 8, 4}) {
        SCOPED_TRACE(std::to_string(bit_count) + " bits");
        Bytes ico = make_ico(bit_count);
        forms::Picture p = forms::decode_picture(ico.data(), ico.size());
        ASSERT_EQ(p.width, 3);
        ASSERT_EQ(p.height, 2);
        ASSERT_EQ(p.rgb.size(), 18u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                expect_near(pixel(p, x, y), kIcon[y][x], 0, "at " + std::to_string(x) + "," + std::to_string(y));
    }
}

TEST(DecodeIco, RefusesMalformedStreams) {
    const Bytes good = make_ico(24);
    // Returns a copy of the good 24-bit icon with bytes overwritten starting at offset at.
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    Bytes png = good;
    const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Puts a PNG signature where the DIB header starts at offset 22, and the decoder must refuse
    // it.
    std::copy(std::begin(png_signature), std::end(png_signature), png.begin() + 22);
    // Sets the entry's byte count to 46 and cuts the stream to match, so the directory agrees with
    // the data and only the pixels fall short.
    Bytes pixels_cut = with(14, {46, 0, 0, 0});  // the header and one row's worth of the pixels
    pixels_cut.resize(22 + 46);
    Bytes bad_index = make_ico(8);
    // 22 directory bytes, 40 header bytes and 6 palette entries of 4 bytes put offset 86 at the
    // first stored pixel byte.
    bad_index[22 + 40 + 6 * 4] = 6;  // bottom left pixel: beyond the 6 colours used
    // Offsets patched below: 0 reserved, 2 type, 4 count, 14 entry size, 18 entry offset, then in
    // the DIB 22 header size, 26 width, 30 height, 36 bit count and 38 compression. 0xFFFFFFFD
    // read as a signed width is -3, and a size of 0xFFFFFFFF added to offset 22 wraps around 32
    // bits.
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"no images", with(4, {0, 0})},
        {"cursor type", with(2, {2, 0})},
        {"reserved not zero", with(0, {1, 0})},
        {"image offset past the end", with(18, {0xF0, 0xFF, 0, 0})},
        {"image size past the end", with(14, {0xFF, 0x7F, 0, 0})},
        {"offset and size wrapping around", with(14, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"height huge", with(22 + 8, {0, 0, 0, 0x40})},
        {"width huge", with(22 + 4, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative width", with(22 + 4, {0xFD, 0xFF, 0xFF, 0xFF})},
        {"odd height", with(22 + 8, {3, 0, 0, 0})},
        {"header size past the image", with(22, {0xFF, 0xFF, 0, 0})},
        {"16-bit pixels", with(22 + 14, {16, 0})},
        {"compressed pixels", with(22 + 16, {1, 0, 0, 0})},
        {"pixels cut short", pixels_cut},
        {"PNG image", png},
        {"colour index outside the palette", bad_index},
    };
    // Each case must fail with kInvalidPicture from decode_ico itself.
    for (const auto& c : cases)
        EXPECT_EQ(failure_number([&] { forms::decode_ico(c.data.data(), c.data.size()); }), forms::kInvalidPicture)
            << c.name;
    // Every cut-short copy points past its own end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // n runs from 0 to one byte short, so the empty stream is covered too.
        Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        ASSERT_EQ(failure_number([&] { forms::decode_ico(cut.data(), cut.size()); }), forms::kInvalidPicture)
            << "cut at " << n;
    }
}

// ---------------------------------------------------------------------------
// SavePicture

TEST(SavePicture, WritesABottomUpTwentyFourBitBitmapWithPaddedRows) {
    // A 3x2 picture with a distinct value in every byte, so the order of rows and of channels
    // shows in the output.
    forms::Picture p;
    p.width = 3;
    p.height = 2;
    p.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9,  // top row
             10, 11, 12, 13, 14, 15, 16, 17, 18};
    ::unlink((forms::drive_root() + "/saved.bmp").c_str());
    forms::SavePicture(p, "C:\\saved.bmp");
    // The size 78 is 14 file-header bytes plus 40 info-header bytes plus 2 rows of 12 bytes, each
    // row being 9 pixel bytes padded to a multiple of 4.
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,              // info header: 3 x 2, bottom-up
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,             // 1 plane, 24 bits, BI_RGB, 24 bytes of pixels
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,               // 2835 pixels a metre
        0, 0, 0, 0, 0, 0, 0, 0,                           // no palette
        12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,      // bottom row, B G R, padded
        3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0,               // top row
    };
    EXPECT_EQ(read_host_file<Bytes>(forms::drive_root() + "/saved.bmp"), expected);
}

TEST(SavePicture, FailsForAMissingFolderATakenNameOrAnEmptyPicture) {
    forms::Picture p;
    p.width = 1;
    p.height = 1;
    p.rgb = {1, 2, 3};
    EXPECT_EQ(failure_number([&] { forms::SavePicture(p, "C:\\no such folder\\x.bmp"); }), forms::kPathNotFound);
    struct stat st;
    // The failed save must not create the missing folder.
    EXPECT_NE(::stat((forms::drive_root() + "/no such folder").c_str(), &st), 0);
    EXPECT_EQ(failure_number([&] { forms::SavePicture(p, "C:\\"); }), forms::kPathFileAccess);  // a directory
    // The save writes only into a file it makes: one already there stays as it was.
    const std::string taken = forms::drive_root() + "/taken.bmp";
    { std::ofstream(taken, std::ios::binary) << std::string(200, 'x'); }
    EXPECT_EQ(failure_number([&] { forms::SavePicture(p, "C:\\taken.bmp"); }), forms::kPathFileAccess);
    EXPECT_EQ(read_host_file(taken), std::string(200, 'x'));
    // A default Picture has no pixels and is refused as an invalid call, and no file is made.
    EXPECT_EQ(failure_number([&] { forms::SavePicture(forms::Picture{}, "C:\\empty.bmp"); }), forms::kInvalidCall);
    EXPECT_NE(::stat((forms::drive_root() + "/empty.bmp").c_str(), &st), 0);
}

}  // namespace
