// Pixels to tensors and back: channel order, conversions, the fixed-point
// bilinear resize and the recorded reference cases.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conformance.h"
#include "mat.h"

namespace {

using ncnn::Mat;

// Deterministic bytes for synthetic images.
std::vector<unsigned char> random_bytes(size_t n, uint64_t seed)
{
    std::vector<unsigned char> v(n);
    uint64_t s = seed;
    for (size_t i = 0; i < n; i++)
    {
        // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same on each run for a
        // given seed. The byte is taken from the top because the low bits of such a generator
        // repeat after short cycles.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        v[i] = (unsigned char)(s >> 56);
    }
    return v;
}

// The order is plane, x, then y, so the single-row tests can leave y out.
float at(const Mat& m, int q, int x, int y = 0)
{
    return m.channel(q).row(y)[x];
}

// ---- from_pixels: channel order and conversions ----

struct ConversionCase
{
    const char* name;
    int type;
    int channels;
    float expected[4][2]; // [plane][pixel]
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ConversionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two pixels; formats read the first bytes_per_pixel bytes of each.
const unsigned char kPixel0[4] = {10, 20, 30, 40};
const unsigned char kPixel1[4] = {200, 100, 50, 250};

// A conversion type carries the source format in its low bits and the target shifted up by 16. The
// mask removes the target, so RGB2RGBA counts as 3 bytes here even though four planes come out.
int source_bytes_per_pixel(int type)
{
    switch (type & Mat::PIXEL_FORMAT_MASK)
    {
    case Mat::PIXEL_GRAY:
        return 1;
    case Mat::PIXEL_RGBA:
    case Mat::PIXEL_BGRA:
        return 4;
    default:
        return 3;
    }
}

class FromPixelsConversion : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(FromPixelsConversion, PlanesFollowTheTargetFormat)
{
    const ConversionCase& c = GetParam();
    const int bpp = source_bytes_per_pixel(c.type);
    // Only the bytes that the source format defines are packed, so pixel 1 starts directly after
    // pixel 0: at byte 1 for gray, 3 for RGB and 4 for RGBA.
    std::vector<unsigned char> pixels(kPixel0, kPixel0 + bpp);
    pixels.insert(pixels.end(), kPixel1, kPixel1 + bpp);

    Mat m = Mat::from_pixels(pixels.data(), c.type, 2, 1);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.dims, 3);
    EXPECT_EQ(m.elemsize, 4u);
    ASSERT_EQ(m.c, c.channels);
    for (int q = 0; q < c.channels; q++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(at(m, q, x), c.expected[q][x]) << "plane " << q << " pixel " << x;
}

// A plain type keeps the byte order, so BGR without a conversion has blue in plane 0. Gray is
// truncated, not rounded: for the first pixel read as BGR, 77 * 30 + 150 * 20 + 29 * 10 = 5600,
// and 5600 / 256 = 21.875 gives 21. An alpha that the source lacks is set to 255.
const ConversionCase kConversions[] = {
    {"rgb", Mat::PIXEL_RGB, 3, {{10, 200}, {20, 100}, {30, 50}}},
    {"bgr_keeps_byte_order", Mat::PIXEL_BGR, 3, {{10, 200}, {20, 100}, {30, 50}}},
    {"gray", Mat::PIXEL_GRAY, 1, {{10, 200}}},
    {"rgba", Mat::PIXEL_RGBA, 4, {{10, 200}, {20, 100}, {30, 50}, {40, 250}}},
    {"bgr2rgb", Mat::PIXEL_BGR2RGB, 3, {{30, 50}, {20, 100}, {10, 200}}},
    {"rgb2bgr", Mat::PIXEL_RGB2BGR, 3, {{30, 50}, {20, 100}, {10, 200}}},
    {"rgb2rgba_adds_opaque_alpha", Mat::PIXEL_RGB2RGBA, 4, {{10, 200}, {20, 100}, {30, 50}, {255, 255}}},
    {"bgr2rgba", Mat::PIXEL_BGR2RGBA, 4, {{30, 50}, {20, 100}, {10, 200}, {255, 255}}},
    {"gray2rgb_replicates", Mat::PIXEL_GRAY2RGB, 3, {{10, 200}, {10, 200}, {10, 200}}},
    {"gray2bgra", Mat::PIXEL_GRAY2BGRA, 4, {{10, 200}, {10, 200}, {10, 200}, {255, 255}}},
    {"rgba2rgb_drops_alpha", Mat::PIXEL_RGBA2RGB, 3, {{10, 200}, {20, 100}, {30, 50}}},
    {"bgra2rgb", Mat::PIXEL_BGRA2RGB, 3, {{30, 50}, {20, 100}, {10, 200}}},
    {"rgba2bgra_keeps_alpha", Mat::PIXEL_RGBA2BGRA, 4, {{30, 50}, {20, 100}, {10, 200}, {40, 250}}},
    // (77R + 150G + 29B) >> 8
    {"rgb2gray", Mat::PIXEL_RGB2GRAY, 1, {{18, 124}}},
    {"bgr2gray", Mat::PIXEL_BGR2GRAY, 1, {{21, 96}}},
    {"bgra2gray_ignores_alpha", Mat::PIXEL_BGRA2GRAY, 1, {{21, 96}}},
};

INSTANTIATE_TEST_SUITE_P(Types, FromPixelsConversion, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(FromPixels, GrayWeightsOfEachPrimary)
{
    // red, green, blue, white, black in R, G, B order
    const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0};
    // 77 * 255 / 256 is 76.7, 150 * 255 / 256 is 149.4 and 29 * 255 / 256 is 28.9, all truncated.
    // The weights add up to 256, so white comes out as exactly 255.
    const float expected[] = {76, 149, 28, 255, 0};
    Mat m = Mat::from_pixels(rgb, Mat::PIXEL_RGB2GRAY, 5, 1);
    ASSERT_EQ(m.c, 1);
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(at(m, 0, x), expected[x]) << "pixel " << x;
}

TEST(FromPixels, StrideSkipsRowPadding)
{
    // The stride is in bytes and covers the whole row with its padding, here 15 + 7 = 22. The
    // padding is filled with 0xEE, so a reader that ignored the stride would shift the later rows
    // and differ from the packed image.
    const int w = 5, h = 3, stride = w * 3 + 7;
    std::vector<unsigned char> packed = random_bytes((size_t)w * h * 3, 1);
    std::vector<unsigned char> padded((size_t)stride * h, 0xEE);
    for (int y = 0; y < h; y++)
        memcpy(&padded[(size_t)stride * y], &packed[(size_t)w * 3 * y], w * 3);

    Mat a = Mat::from_pixels(packed.data(), Mat::PIXEL_BGR2RGB, w, h);
    Mat b = Mat::from_pixels(padded.data(), Mat::PIXEL_BGR2RGB, w, h, stride);
    EXPECT_TRUE(conformance::tensors_match(b, a, 0.f, 0.f));
}

TEST(FromPixels, BgrToRgbOfA512SquareIsExactWithoutResampling)
{
    const int size = 512;
    std::vector<unsigned char> bgr((size_t)size * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
        {
            // Each channel follows a different pattern, wrapping at 256, so a swapped channel, a
            // shifted row or a blended neighbour shows up as wrong values.
            unsigned char* p = &bgr[((size_t)y * size + x) * 3];
            p[0] = (unsigned char)(x * 7 + y); // B
            p[1] = (unsigned char)(x + 3 * y); // G
            p[2] = (unsigned char)(x ^ y);     // R
        }

    // Source and target sizes are equal, so each value must come through unfiltered even though
    // the resizing entry point is used.
    Mat m = Mat::from_pixels_resize(bgr.data(), Mat::PIXEL_BGR2RGB, size, size, size, size);
    ASSERT_EQ(m.dims, 3);
    ASSERT_EQ(m.w, size);
    ASSERT_EQ(m.h, size);
    ASSERT_EQ(m.c, 3);
    // Mismatches are counted and checked once, because 786432 separate expectations could flood
    // the log.
    int wrong = 0;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
        {
            const unsigned char* p = &bgr[((size_t)y * size + x) * 3];
            // Plane 0 is red, which is byte 2 of a BGR pixel, hence the reversed index.
            for (int q = 0; q < 3; q++)
                wrong += at(m, q, x, y) != (float)p[2 - q];
        }
    EXPECT_EQ(wrong, 0);
}

TEST(FromPixels, MeaninglessTypesGiveAnEmptyTensor)
{
    // Large enough for any of the formats: 2x2 pixels of four bytes need 16.
    const unsigned char pixels[64] = {};
    const int types[] = {
        0,                                            // no format
        6,                                            // unknown format
        Mat::PIXEL_RGB | (Mat::PIXEL_RGB << 16),      // converting to itself
        Mat::PIXEL_RGB | (9 << 16),                   // unknown target
        9 | (Mat::PIXEL_RGB << 16),                   // unknown source
    };
    for (int type : types)
    {
        EXPECT_TRUE(Mat::from_pixels(pixels, type, 2, 2).empty()) << type;
        // The type must be refused both when the size changes and when it stays the same, so
        // neither case can skip the check.
        EXPECT_TRUE(Mat::from_pixels_resize(pixels, type, 2, 2, 3, 3).empty()) << type;
        EXPECT_TRUE(Mat::from_pixels_resize(pixels, type, 2, 2, 2, 2).empty()) << type;
    }
}

// ---- to_pixels ----

TEST(ToPixels, TruncatesTowardZeroThenClamps)
{
    Mat m(4, 1, 1);
    // Truncation comes first: 254.9 becomes 254 rather than 255, and -3.5 becomes -3 and is then
    // clamped to 0.
    const float values[] = {254.9f, 12.5f, -3.5f, 300.f};
    memcpy(m.data, values, sizeof(values));
    unsigned char out[4] = {};
    m.to_pixels(out, Mat::PIXEL_GRAY);
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[1], 12);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
}

// The source half of type names the tensor's plane order and the target half the bytes written.
// bytes_per_pixel is that of the target, unlike in the from_pixels tests, where the source
// decides.
struct ToPixelsCase
{
    const char* name;
    int type;
    int bytes_per_pixel;
    unsigned char expected[8]; // two pixels
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ToPixelsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToPixelsConversion : public ::testing::TestWithParam<ToPixelsCase>
{
};

TEST_P(ToPixelsConversion, BytesFollowTheTargetFormat)
{
    const ToPixelsCase& c = GetParam();
    // four planes holding 1..4 for pixel 0 and 5..8 for pixel 1
    Mat m(2, 1, 4);
    // The tensor has four planes for every case, so gray uses only plane 0 and gives 1 and 5,
    // while RGB ignores plane 3.
    for (int q = 0; q < 4; q++)
    {
        m.channel(q).row(0)[0] = (float)(q + 1);
        m.channel(q).row(0)[1] = (float)(q + 5);
    }
    // planes beyond the source format's are never read
    unsigned char out[8];
    // 0xAA matches neither the plane values 1 to 8 nor an alpha of 255, so any byte written past
    // the image is noticed.
    memset(out, 0xAA, sizeof(out));
    m.to_pixels(out, c.type);
    for (int i = 0; i < 2 * c.bytes_per_pixel; i++)
        EXPECT_EQ(out[i], c.expected[i]) << "byte " << i;
    for (int i = 2 * c.bytes_per_pixel; i < 8; i++)
        EXPECT_EQ(out[i], 0xAA) << "byte " << i << " past the image";
}

// Channel swaps apply to the planes: RGB2BGRA writes planes 2, 1, 0 and then 255, which gives 3,
// 2, 1, 255 for the first pixel. BGRA2RGBA has a real alpha plane and keeps its values 4 and 8.
const ToPixelsCase kToPixels[] = {
    {"rgb", Mat::PIXEL_RGB, 3, {1, 2, 3, 5, 6, 7}},
    {"gray", Mat::PIXEL_GRAY, 1, {1, 5}},
    {"bgra", Mat::PIXEL_BGRA, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"rgb2bgr", Mat::PIXEL_RGB2BGR, 3, {3, 2, 1, 7, 6, 5}},
    {"rgb2rgba", Mat::PIXEL_RGB2RGBA, 4, {1, 2, 3, 255, 5, 6, 7, 255}},
    {"rgb2bgra", Mat::PIXEL_RGB2BGRA, 4, {3, 2, 1, 255, 7, 6, 5, 255}},
    {"gray2rgba", Mat::PIXEL_GRAY2RGBA, 4, {1, 1, 1, 255, 5, 5, 5, 255}},
    {"bgra2rgba", Mat::PIXEL_BGRA2RGBA, 4, {3, 2, 1, 4, 7, 6, 5, 8}},
};

INSTANTIATE_TEST_SUITE_P(Types, ToPixelsConversion, ::testing::ValuesIn(kToPixels),
                         [](const ::testing::TestParamInfo<ToPixelsCase>& info) { return std::string(info.param.name); });

TEST(ToPixels, RoundTripWithStrideLeavesPaddingAlone)
{
    // The stride is 18 + 5 = 23 bytes. Float holds each byte value exactly and the second
    // conversion undoes the first, so the rows must come back identical while the five bytes after
    // each keep their filler.
    const int w = 6, h = 4, stride = w * 3 + 5;
    std::vector<unsigned char> bgr = random_bytes((size_t)w * h * 3, 2);
    Mat m = Mat::from_pixels(bgr.data(), Mat::PIXEL_BGR2RGB, w, h);

    std::vector<unsigned char> out((size_t)stride * h, 0xAA);
    m.to_pixels(out.data(), Mat::PIXEL_RGB2BGR, stride);
    for (int y = 0; y < h; y++)
    {
        EXPECT_EQ(memcmp(&out[(size_t)stride * y], &bgr[(size_t)w * 3 * y], w * 3), 0) << "row " << y;
        for (int i = w * 3; i < stride; i++)
            EXPECT_EQ(out[(size_t)stride * y + i], 0xAA) << "row " << y << " padding " << i;
    }
}

TEST(ToPixels, UnsupportedTypesAndMissingChannelsWriteNothing)
{
    // Both tensors hold 9, which differs from the 0xAA filler, so even a partial write before a
    // refusal would be caught. 32 bytes leave room for the largest of these images, 2x2 with four
    // channels.
    Mat rgb(2, 2, 3);
    rgb.fill(9.f);
    Mat gray(2, 2, 1);
    gray.fill(9.f);
    struct Case
    {
        const Mat* m;
        int type;
    };
    const Case cases[] = {
        {&rgb, 0},
        {&rgb, 6},
        {&rgb, Mat::PIXEL_RGB2GRAY}, // not offered in this direction
        {&rgb, Mat::PIXEL_RGB | (Mat::PIXEL_RGB << 16)},
        {&gray, Mat::PIXEL_RGB},  // one plane for three
        {&rgb, Mat::PIXEL_RGBA}, // three planes for four
    };
    for (const Case& c : cases)
    {
        unsigned char out[32];
        memset(out, 0xAA, sizeof(out));
        c.m->to_pixels(out, c.type);
        for (unsigned char b : out)
            ASSERT_EQ(b, 0xAA) << "type " << c.type;
    }
}

// ---- the fixed-point bilinear resize ----

// Image planes of interleaved pixels; plane k of the result is channel k.
std::vector<unsigned char> plane_of(const std::vector<unsigned char>& pixels, int channels, int k)
{
    // Assumes that the pixels are packed without row padding, so byte i * channels + k belongs to
    // channel k of pixel i.
    std::vector<unsigned char> p(pixels.size() / channels);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = pixels[i * channels + k];
    return p;
}

// Any count other than 1 or 3 goes to the four-channel function, so callers may pass only 1, 3 or
// 4.
void resize_channels(int channels, const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh)
{
    if (channels == 1)
        ncnn::resize_bilinear_c1(src, sw, sh, dst, dw, dh);
    else if (channels == 3)
        ncnn::resize_bilinear_c3(src, sw, sh, dst, dw, dh);
    else
        ncnn::resize_bilinear_c4(src, sw, sh, dst, dw, dh);
}

// Strides are in bytes, not pixels, and each follows the size of its own image.
void resize_channels(int channels, const unsigned char* src, int sw, int sh, int sstride, unsigned char* dst, int dw, int dh, int dstride)
{
    if (channels == 1)
        ncnn::resize_bilinear_c1(src, sw, sh, sstride, dst, dw, dh, dstride);
    else if (channels == 3)
        ncnn::resize_bilinear_c3(src, sw, sh, sstride, dst, dw, dh, dstride);
    else
        ncnn::resize_bilinear_c4(src, sw, sh, sstride, dst, dw, dh, dstride);
}

struct ResizeShape
{
    int sw, sh, dw, dh;
};

// Serves as the test name as well as the printed value, so it has to stay unique per shape and use
// only letters, digits and underscores.
std::string shape_name(const ResizeShape& s)
{
    return std::to_string(s.sw) + "x" + std::to_string(s.sh) + "_to_" + std::to_string(s.dw) + "x" + std::to_string(s.dh);
}

void PrintTo(const ResizeShape& s, std::ostream* os)
{
    *os << shape_name(s);
}

class BilinearResize : public ::testing::TestWithParam<ResizeShape>
{
};

TEST_P(BilinearResize, ChannelsAreFilteredIndependently)
{
    // the three-channel filter is pinned by the recorded cases; one- and
    // four-channel images must give the same values per channel
    const ResizeShape s = GetParam();
    std::vector<unsigned char> rgba = random_bytes((size_t)s.sw * s.sh * 4, 3);
    std::vector<unsigned char> out4((size_t)s.dw * s.dh * 4);
    ncnn::resize_bilinear_c4(rgba.data(), s.sw, s.sh, out4.data(), s.dw, s.dh);

    std::vector<unsigned char> rgb((size_t)s.sw * s.sh * 3);
    // The three-channel image is the same picture without its alpha byte, so all three functions
    // filter identical samples and their planes must agree exactly.
    for (size_t i = 0; i < (size_t)s.sw * s.sh; i++)
        memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::vector<unsigned char> out3((size_t)s.dw * s.dh * 3);
    ncnn::resize_bilinear_c3(rgb.data(), s.sw, s.sh, out3.data(), s.dw, s.dh);

    // The single-channel result is the common yardstick. Alpha is compared only with the
    // four-channel output, as the three-channel image has no plane 3.
    for (int k = 0; k < 4; k++)
    {
        std::vector<unsigned char> src1 = plane_of(rgba, 4, k);
        std::vector<unsigned char> out1((size_t)s.dw * s.dh);
        ncnn::resize_bilinear_c1(src1.data(), s.sw, s.sh, out1.data(), s.dw, s.dh);
        EXPECT_EQ(plane_of(out4, 4, k), out1) << "channel " << k << " of four";
        if (k < 3)
        {
            EXPECT_EQ(plane_of(out3, 3, k), out1) << "channel " << k << " of three";
        }
    }
}

TEST_P(BilinearResize, StridedFormsMatchPackedAndKeepPadding)
{
    const ResizeShape s = GetParam();
    for (int channels : {1, 3, 4})
    {
        std::vector<unsigned char> packed = random_bytes((size_t)s.sw * s.sh * channels, 4 + channels);
        // The row padding differs between source and target, 3 and 5 bytes, so mixing up the two
        // strides would misplace rows.
        const int sstride = s.sw * channels + 3;
        const int dstride = s.dw * channels + 5;
        std::vector<unsigned char> padded((size_t)sstride * s.sh, 0xEE);
        for (int y = 0; y < s.sh; y++)
            memcpy(&padded[(size_t)sstride * y], &packed[(size_t)s.sw * channels * y], s.sw * channels);

        std::vector<unsigned char> expected((size_t)s.dw * s.dh * channels);
        resize_channels(channels, packed.data(), s.sw, s.sh, expected.data(), s.dw, s.dh);
        std::vector<unsigned char> out((size_t)dstride * s.dh, 0xAA);
        resize_channels(channels, padded.data(), s.sw, s.sh, sstride, out.data(), s.dw, s.dh, dstride);

        for (int y = 0; y < s.dh; y++)
        {
            const unsigned char* row = &out[(size_t)dstride * y];
            // Only the image bytes of a row are compared with the packed result; the loop after it
            // checks that the padding still holds its filler.
            EXPECT_EQ(memcmp(row, &expected[(size_t)s.dw * channels * y], s.dw * channels), 0) << channels << " channels, row " << y;
            for (int i = s.dw * channels; i < dstride; i++)
                ASSERT_EQ(row[i], 0xAA) << channels << " channels, row " << y << " padding";
        }
    }
}

TEST_P(BilinearResize, ConstantImagesStayConstant)
{
    // A constant image survives only if the fixed-point weights of each sample add up exactly and
    // rounding neither loses a step nor overflows at 255. The output starts as 0xAA, which is none
    // of the tested values, so pixels that were not written also fail.
    const ResizeShape s = GetParam();
    for (int channels : {1, 3, 4})
        for (int value : {0, 1, 77, 254, 255})
        {
            std::vector<unsigned char> src((size_t)s.sw * s.sh * channels, (unsigned char)value);
            std::vector<unsigned char> out((size_t)s.dw * s.dh * channels, 0xAA);
            resize_channels(channels, src.data(), s.sw, s.sh, out.data(), s.dw, s.dh);
            EXPECT_EQ(out, std::vector<unsigned char>(out.size(), (unsigned char)value)) << channels << " channels, value " << value;
        }
}

const ResizeShape kResizeShapes[] = {
    {1, 1, 3, 2},   // one source pixel: the missing neighbour has weight 0
    {1, 5, 4, 9},   // one source column
    {7, 1, 3, 1},   // one source row, shrinking
    {2, 2, 7, 5},
    {9, 7, 4, 3},   // shrinking
    {13, 11, 29, 17},
    {40, 30, 40, 31}, // one axis unchanged
};

INSTANTIATE_TEST_SUITE_P(Shapes, BilinearResize, ::testing::ValuesIn(kResizeShapes),
                         [](const ::testing::TestParamInfo<ResizeShape>& info) { return shape_name(info.param); });

TEST(BilinearResizeValues, UnchangedSizeCopiesTheBytes)
{
    // With equal sizes each output pixel falls exactly on a source pixel, so random bytes must
    // pass through unchanged.
    const int w = 17, h = 9;
    for (int channels : {1, 3, 4})
    {
        std::vector<unsigned char> src = random_bytes((size_t)w * h * channels, 10 + channels);
        std::vector<unsigned char> out(src.size());
        resize_channels(channels, src.data(), w, h, out.data(), w, h);
        EXPECT_EQ(out, src) << channels << " channels";
    }
}

TEST(BilinearResizeValues, TwoPixelRampsDoubled)
{
    // weights 0, 1/4, 3/4, 1 in 11-bit fixed point, halves rounded up:
    // 63.75 -> 64, 2.5 -> 3, 7.5 -> 8; the same along either axis
    struct Ramp
    {
        unsigned char a, b;
        unsigned char expected[4];
    };
    // The sample positions are -0.25, 0.25, 0.75 and 1.25, with both ends clamped. For 0 and 255
    // the third value is 191.25 and rounds down to 191. The falling ramp mirrors the rising one,
    // so rounding must not depend on direction.
    const Ramp ramps[] = {
        {0, 255, {0, 64, 191, 255}},
        {0, 10, {0, 3, 8, 10}},
        {10, 0, {10, 8, 3, 0}},
    };
    for (const Ramp& r : ramps)
    {
        // The same two bytes serve as a 2x1 and a 1x2 image, which puts the horizontal and the
        // vertical pass under the same expectations.
        const unsigned char src[2] = {r.a, r.b};
        unsigned char across[4] = {};
        unsigned char down[4] = {};
        ncnn::resize_bilinear_c1(src, 2, 1, across, 4, 1);
        ncnn::resize_bilinear_c1(src, 1, 2, down, 1, 4);
        for (int i = 0; i < 4; i++)
        {
            EXPECT_EQ(across[i], r.expected[i]) << (int)r.a << "," << (int)r.b << " across, pixel " << i;
            EXPECT_EQ(down[i], r.expected[i]) << (int)r.a << "," << (int)r.b << " down, pixel " << i;
        }
    }
}

TEST(FromPixelsResize, GrayAndAlphaFormatsResizeLikeTheirColourPlanes)
{
    // The width shrinks while the height grows, so both directions are covered in one resize.
    const int sw = 11, sh = 6, dw = 5, dh = 13;
    std::vector<unsigned char> rgba = random_bytes((size_t)sw * sh * 4, 20);
    std::vector<unsigned char> rgb((size_t)sw * sh * 3);
    for (size_t i = 0; i < (size_t)sw * sh; i++)
        memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::vector<unsigned char> red = plane_of(rgba, 4, 0);

    // Alpha is dropped and must not weigh the colours, so the result has to match the image that
    // never had any.
    Mat from_rgba = Mat::from_pixels_resize(rgba.data(), Mat::PIXEL_RGBA2BGR, sw, sh, dw, dh);
    Mat from_rgb = Mat::from_pixels_resize(rgb.data(), Mat::PIXEL_RGB2BGR, sw, sh, dw, dh);
    Mat from_gray = Mat::from_pixels_resize(red.data(), Mat::PIXEL_GRAY, sw, sh, dw, dh);
    ASSERT_EQ(from_rgba.c, 3);
    ASSERT_EQ(from_gray.c, 1);
    EXPECT_TRUE(conformance::tensors_match(from_rgba, from_rgb, 0.f, 0.f));
    // plane 2 of BGR is red
    EXPECT_TRUE(conformance::tensors_match(from_gray, from_rgb.channel_range(2, 1).clone(), 0.f, 0.f));
}

// ---- the recorded reference cases ----

struct PixelCase
{
    // The defaults matter when a line is absent from the case file: a missing tolerance means an
    // exact match, and a missing source size fails the later check on the number of source bytes
    // unless that file is empty.
    std::string type;
    int src_w = 0, src_h = 0;
    int pixel_type = 0;
    int target_w = 0, target_h = 0;
    std::vector<float> mean, norm;
    float atol = 0.f, rtol = 0.f;
};

// Takes the rest of the line as hexadecimal float bit patterns, so the values arrive without
// decimal rounding: 3f800000 becomes 1.0.
std::vector<float> floats_from_bits(std::istringstream& in)
{
    std::vector<float> v;
    std::string hex;
    while (in >> hex)
    {
        uint32_t bits = (uint32_t)strtoul(hex.c_str(), nullptr, 16);
        float f;
        // Copying the bytes reinterprets the bits without breaking the aliasing rules; a cast of
        // the integer would convert its numeric value instead.
        memcpy(&f, &bits, sizeof(f));
        v.push_back(f);
    }
    return v;
}

bool read_pixel_case(const std::string& dir, PixelCase& c)
{
    std::ifstream file(dir + "/case.txt");
    if (!file)
        return false;
    std::string line;
    // Each line is a key followed by its values. The order of the lines is free, unknown keys and
    // blank lines are ignored, and a repeated key overwrites the earlier value.
    while (std::getline(file, line))
    {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "type")
            in >> c.type;
        else if (key == "src")
            in >> c.src_w >> c.src_h;
        else if (key == "pixel_type")
            in >> c.pixel_type;
        else if (key == "target")
            in >> c.target_w >> c.target_h;
        else if (key == "mean_bits")
            c.mean = floats_from_bits(in);
        else if (key == "norm_bits")
            c.norm = floats_from_bits(in);
        else if (key == "tolerance")
            in >> c.atol >> c.rtol;
    }
    // type is the only key whose absence is reported here, because it decides which steps the test
    // runs.
    return !c.type.empty();
}

bool read_bytes(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // Binary mode keeps the bytes unaltered. The stream yields char, and the conversion to
    // unsigned char brings values of 128 and above back to their range.
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

class RecordedPixelCase : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RecordedPixelCase, MatchesTheReference)
{
    const std::string root = conformance::shared_conformance_root() + "/mat";
    struct stat st;
    // The skip applies only when the whole directory is absent. Once it exists, a missing or
    // incomplete case is a failure and does not pass unnoticed.
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        GTEST_SKIP() << "no recorded pixel cases at " << root;

    const std::string dir = root + "/" + GetParam();
    PixelCase c;
    ASSERT_TRUE(read_pixel_case(dir, c)) << dir;
    std::vector<unsigned char> src;
    ASSERT_TRUE(read_bytes(dir + "/src.rgb", src));
    // The source is raw pixels with no header, three bytes each and no row padding, so its length
    // must match the recorded size before a pointer to it is handed over.
    ASSERT_EQ(src.size(), (size_t)c.src_w * c.src_h * 3);
    Mat ref = conformance::read_tensor(dir + "/out0.tensor");
    ASSERT_FALSE(ref.empty());

    Mat out = Mat::from_pixels_resize(src.data(), c.pixel_type, c.src_w, c.src_h, c.target_w, c.target_h);
    ASSERT_FALSE(out.empty());
    if (c.type == "from_pixels_resize+substract_mean_normalize")
    {
        // The normalisation receives bare pointers and no lengths, so there must be one mean and
        // one norm per channel.
        ASSERT_EQ(c.mean.size(), (size_t)out.c);
        ASSERT_EQ(c.norm.size(), (size_t)out.c);
        out.substract_mean_normalize(c.mean.data(), c.norm.data());
    }
    else
    {
        // Any other recorded type fails here, so a case that needs a step this test does not
        // perform cannot pass by accident.
        ASSERT_EQ(c.type, "from_pixels_resize");
    }
    EXPECT_TRUE(conformance::tensors_match(out, ref, c.atol, c.rtol));
}

// Each entry is both a directory below the root and the name of its test, so a new case needs a
// matching directory and a name made of letters, digits and underscores.
const char* const kRecordedCases[] = {
    "normalize_1000x500_to_512x512",
    "resize_1000x500_to_512x512",
    "resize_1024x1024_to_512x512",
    "resize_2x2_to_512x512",
    "resize_300x300_to_512x512",
    "resize_37x53_to_512x512",
    "resize_512x512_to_512x512",
    "resize_513x511_to_512x512",
};

INSTANTIATE_TEST_SUITE_P(Shared, RecordedPixelCase, ::testing::ValuesIn(kRecordedCases),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
