// The pictures compiled into the program: each one is there, whole, of the right kind and
// size, and decodes with the program's own decoder.
#include "assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>

#include "forms/picture.h"
#include "test_support.h"

namespace {

enum class Kind { Baseline, Progressive, Icon };

struct Case {
    const char* name;
    assets::Blob (*blob)();
    Kind kind;
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const Case kPictures[] = {
    {"panorama_large", assets::panorama_large, Kind::Baseline, 2048, 2048},
    {"panorama_small", assets::panorama_small, Kind::Baseline, 1024, 1024},
    {"notice_medium", assets::notice_medium, Kind::Baseline, 610, 80},
    {"notice_low", assets::notice_low, Kind::Baseline, 610, 80},
    {"help_chart", assets::help_chart, Kind::Progressive, 650, 286},
    {"icon", assets::icon, Kind::Icon, 48, 48},
};

using testsupport::get_le16;
using testsupport::get_le32;

class EmbeddedPicture : public ::testing::TestWithParam<Case> {};

TEST_P(EmbeddedPicture, IsWholeFileOfItsKind) {
    const Case& c = GetParam();
    const assets::Blob b = c.blob();
    ASSERT_NE(b.data, nullptr);
    ASSERT_GT(b.size, 64u);
    if (c.kind == Kind::Icon) {
        EXPECT_EQ(0, std::memcmp(b.data, "\0\0\1\0", 4));
    } else {
        // Start and end of image markers: a file cut short by the embedding loses the end.
        EXPECT_EQ(0, std::memcmp(b.data, "\xFF\xD8", 2));
        EXPECT_EQ(0, std::memcmp(b.data + b.size - 2, "\xFF\xD9", 2));
    }
}

TEST_P(EmbeddedPicture, DecodesToItsSizeWithSomethingOnIt) {
    const Case& c = GetParam();
    const assets::Blob b = c.blob();
    const forms::Picture p = forms::decode_picture(b.data, b.size);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    ASSERT_EQ(p.rgb.size(), std::size_t(c.width) * std::size_t(c.height) * 3);

    bool varied = false;
    for (std::size_t i = 3; i < p.rgb.size() && !varied; i += 3)
        varied = std::memcmp(&p.rgb[i], &p.rgb[0], 3) != 0;
    EXPECT_TRUE(varied) << "the whole picture is one colour";
}

TEST_P(EmbeddedPicture, ProgressiveOnlyWhereMeantToBe) {
    const Case& c = GetParam();
    const assets::Blob b = c.blob();
    EXPECT_EQ(forms::jpeg_is_progressive(b.data, b.size), c.kind == Kind::Progressive);
}

INSTANTIATE_TEST_SUITE_P(Assets, EmbeddedPicture, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Two entry points handing out the same file would pass every test above when both pictures
// have the same size (the two notices do).
TEST(Assets, EveryPictureIsADifferentFile) {
    for (std::size_t i = 0; i < std::size(kPictures); ++i) {
        for (std::size_t j = i + 1; j < std::size(kPictures); ++j) {
            const assets::Blob a = kPictures[i].blob();
            const assets::Blob b = kPictures[j].blob();
            EXPECT_FALSE(a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0)
                << kPictures[i].name << " and " << kPictures[j].name;
        }
    }
}

// The icon holds one uncompressed 24-bit bitmap with its mask, the form every icon reader
// understands.
TEST(Assets, IconIsOne24BitBitmap) {
    const assets::Blob b = assets::icon();
    ASSERT_GE(b.size, 6u + 16u + 40u);
    EXPECT_EQ(get_le16(b.data + 4), 1u) << "number of images";
    const std::uint8_t* entry = b.data + 6;
    EXPECT_EQ(entry[0], 48);
    EXPECT_EQ(entry[1], 48);
    const std::uint32_t bytes = get_le32(entry + 8);
    const std::uint32_t offset = get_le32(entry + 12);
    ASSERT_LE(std::uint64_t(offset) + bytes, b.size);
    const std::uint8_t* dib = b.data + offset;
    ASSERT_EQ(get_le32(dib), 40u) << "BITMAPINFOHEADER, not PNG";
    EXPECT_EQ(get_le32(dib + 4), 48u);
    EXPECT_EQ(get_le32(dib + 8), 96u) << "height counts the colour rows and the mask rows";
    EXPECT_EQ(get_le16(dib + 14), 24u) << "bits per pixel";
    EXPECT_EQ(get_le32(dib + 16), 0u) << "uncompressed";
    // Header, 48 rows of 48 BGR pixels, 48 mask rows of 48 bits padded to 4 bytes.
    EXPECT_EQ(bytes, 40u + 48u * 48u * 3u + 48u * 8u);
}

// The large and small panoramas are the same photograph: halving the large one gives back
// the small one, up to resampling and compression.
TEST(Assets, BothPanoramasShowTheSamePhotograph) {
    const assets::Blob large_blob = assets::panorama_large();
    const assets::Blob small_blob = assets::panorama_small();
    const forms::Picture large = forms::decode_jpeg(large_blob.data, large_blob.size);
    const forms::Picture small = forms::decode_jpeg(small_blob.data, small_blob.size);
    ASSERT_EQ(large.width, 2 * small.width);
    ASSERT_EQ(large.height, 2 * small.height);

    const std::size_t lw = std::size_t(large.width);
    std::uint64_t total = 0;
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const std::size_t at = (std::size_t(2 * y) * lw + std::size_t(2 * x)) * 3 + std::size_t(ch);
                const int mean = (large.rgb[at] + large.rgb[at + 3] + large.rgb[at + lw * 3] + large.rgb[at + lw * 3 + 3] + 2) / 4;
                const int s = small.rgb[(std::size_t(y) * std::size_t(small.width) + std::size_t(x)) * 3 + std::size_t(ch)];
                total += std::uint64_t(std::abs(mean - s));
            }
        }
    }
    const double mean_difference = double(total) / (double(small.width) * small.height * 3);
    EXPECT_LT(mean_difference, 12.0);
}

}  // namespace
