// The generator weights file: where each record's arrays and the constant
// sit in the file, and the refusal of a file that is too short.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "style_weights.h"
#include "support/keld_child.h"

namespace {

// Checks read_style_weights against generated files in which each float's bit pattern is its own
// index, so a loaded value tells its file position. write_index_file makes such a file, bits reads
// the index back, and expect_run follows it through consecutive arrays. The complete file is
// large, so StyleWeightsFile writes it once per suite and StyleWeightsRecord also loads it just
// once for its cases. Refused files are read into a Destinations that already holds something, to
// show that nothing was replaced.
const int64_t kFloats = kStyleFileBytes / 4;

// A file whose float number i carries the bit pattern i, so that every
// value read tells where in the file it came from. `bytes` may be shorter
// or longer than a complete file (the tail repeats the pattern).
void write_index_file(const std::string& path, int64_t bytes)
{
    // The ASSERT macros return from this helper only, which is why it returns void; the calling
    // test goes on after a failure here. With bytes at 0 the loop is skipped and an empty file
    // remains.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<uint32_t> chunk(1 << 20);
    int64_t written = 0;
    uint32_t next = 0;
    while (written < bytes)
    {
        // next runs on across chunks, so the pattern does not restart at each 4 MiB write.
        for (size_t k = 0; k < chunk.size(); k++)
            chunk[k] = next++;
        // The last write is cut to the bytes still wanted and may end inside a float: 1001 bytes
        // are 250 whole values and one byte of the next.
        const int64_t n = std::min<int64_t>(bytes - written, (int64_t)chunk.size() * 4);
        ASSERT_EQ(fwrite(chunk.data(), 1, (size_t)n, f), (size_t)n);
        written += n;
    }
    fclose(f);
}

// Copies the pattern without converting the number. A float with bit pattern 1 is a tiny
// subnormal, and a cast to an integer would turn it into 0.
uint32_t bits(float v)
{
    uint32_t b;
    memcpy(&b, &v, sizeof(b));
    return b;
}

// Every element of `array` continues the run of indices from `index`.
void expect_run(const std::vector<float>& array, int64_t& index, const std::string& what)
{
    for (size_t k = 0; k < array.size(); k++)
        if (bits(array[k]) != (uint32_t)(index + (int64_t)k))
        {
            ADD_FAILURE() << what << " element " << k << " holds float " << bits(array[k]) << ", expected "
                          << index + (int64_t)k;
            // One report per array is enough, since a shifted array would differ in nearly every
            // element.
            break;
        }
    // Advances even after a mismatch, so the next array is checked at its own place. An array of
    // the wrong length shifts the expected start of those that follow.
    index += (int64_t)array.size();
}

// The directory is static because the suite's tests share the file. They must leave style.bin as
// it is.
class StyleWeightsFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new keld_test::ScopedTempDir;
        write_index_file(*dir_ / "style.bin", kStyleFileBytes);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string full_file() { return *dir_ / "style.bin"; }

    static keld_test::ScopedTempDir* dir_;
};

keld_test::ScopedTempDir* StyleWeightsFile::dir_ = nullptr;

// A restorer-like set of destinations that already holds something, to show
// that a refused file leaves it alone.
struct Destinations
{
    // The vectors start empty and the constant starts as a 2 x 2 tensor of nines, unlike the 4 x 4
    // x 512 one a successful read leaves.
    std::vector<StyleConvWeights> style_convs;
    std::vector<ToRgbWeights> to_rgbs;
    ncnn::Mat const_input;

    Destinations() : const_input(2, 2, 1)
    {
        const_input.fill(9.f);
    }
    // Takes the data pointer noted before the read, so a constant that was reallocated is noticed
    // even if its new content were the same.
    void expect_untouched(const void* constant_data) const
    {
        EXPECT_TRUE(style_convs.empty());
        EXPECT_TRUE(to_rgbs.empty());
        EXPECT_EQ(const_input.data, constant_data);
        EXPECT_EQ(const_input.w, 2);
        EXPECT_EQ(const_input[0], 9.f);
    }
};


TEST_F(StyleWeightsFile, ArraysFollowEachOtherInFieldOrder)
{
    Destinations d;
    int64_t file_bytes = -1;
    ASSERT_EQ(read_style_weights(full_file().c_str(), d.style_convs, d.to_rgbs, d.const_input, &file_bytes), 0);
    ASSERT_EQ((int)d.style_convs.size(), 15);
    ASSERT_EQ((int)d.to_rgbs.size(), 8);

    // A single running index passes through the records, so a gap, an overlap or two swapped
    // arrays shows at the first array affected.
    int64_t index = 0;
    for (int r = 0; r < 15; r++)
    {
        const StyleConvWeights& w = d.style_convs[r];
        const std::string name = "style conv " + std::to_string(r);
        expect_run(w.weight, index, name + " weight");
        expect_run(w.modulation_weight, index, name + " modulation_weight");
        expect_run(w.modulation_bias, index, name + " modulation_bias");
        expect_run(w.noise_weight, index, name + " noise_weight");
        expect_run(w.bias, index, name + " bias");
    }
    for (int r = 0; r < 8; r++)
    {
        const ToRgbWeights& w = d.to_rgbs[r];
        const std::string name = "to-RGB " + std::to_string(r);
        expect_run(w.weight, index, name + " weight");
        expect_run(w.modulation_weight, index, name + " modulation_weight");
        expect_run(w.modulation_bias, index, name + " modulation_bias");
        expect_run(w.bias, index, name + " bias");
    }
    // The records end at byte 112,668,572. The constant's 4 * 4 * 512 = 8192 floats follow and end
    // exactly with the file.
    EXPECT_EQ(index * 4, 112668572);
    EXPECT_EQ(index + 8192, kFloats);
}

// Sizes follow from the dimensions: modulation_weight is style_dim * in_channels, modulation_bias
// has in_channels values and bias out_channels. A styled convolution's weight is in * out * 9, so
// record 12 has 128 * 64 * 9 = 73728; a to-RGB weight is in * out, 512 * 3 = 1536.
struct RecordCase
{
    bool to_rgb;
    int record;
    int64_t first_byte;
    int style_dim, in_channels, out_channels;
    size_t weight, modulation_weight, modulation_bias, bias;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << (c.to_rgb ? "to-RGB record " : "styled-convolution record ") << c.record;
}

class StyleWeightsRecord : public StyleWeightsFile, public ::testing::WithParamInterface<RecordCase>
{
protected:
    // This hides the base class's static function of the same name, so the base version has to be
    // called explicitly, and first, because it writes the file read here.
    static void SetUpTestSuite()
    {
        StyleWeightsFile::SetUpTestSuite();
        loaded_ = new Destinations;
        read_style_weights(full_file().c_str(), loaded_->style_convs, loaded_->to_rgbs, loaded_->const_input);
    }
    static void TearDownTestSuite()
    {
        delete loaded_;
        loaded_ = nullptr;
        // Reverse order of the setup: the loaded weights go first, then the directory with the
        // file.
        StyleWeightsFile::TearDownTestSuite();
    }
    static Destinations* loaded_;
};

Destinations* StyleWeightsRecord::loaded_ = nullptr;

// Positions and sizes as the file format lays them down.
TEST_P(StyleWeightsRecord, StartsAtItsByteWithItsSizes)
{
    const RecordCase& p = GetParam();
    // Both sizes are fatal checks because the record is indexed below, and an unsuccessful load
    // would leave the vectors empty.
    ASSERT_EQ((int)loaded_->style_convs.size(), 15);
    ASSERT_EQ((int)loaded_->to_rgbs.size(), 8);
    if (p.to_rgb)
    {
        const ToRgbWeights& w = loaded_->to_rgbs[p.record];
        // The first weight holds its float index, and four bytes per float turn that into the byte
        // where the record starts.
        EXPECT_EQ(bits(w.weight[0]) * int64_t(4), p.first_byte);
        EXPECT_EQ(w.style_dim, p.style_dim);
        EXPECT_EQ(w.in_channels, p.in_channels);
        EXPECT_EQ(w.out_channels, p.out_channels);
        EXPECT_EQ(w.weight.size(), p.weight);
        EXPECT_EQ(w.modulation_weight.size(), p.modulation_weight);
        EXPECT_EQ(w.modulation_bias.size(), p.modulation_bias);
        EXPECT_EQ(w.bias.size(), p.bias);
    }
    else
    {
        const StyleConvWeights& w = loaded_->style_convs[p.record];
        EXPECT_EQ(bits(w.weight[0]) * int64_t(4), p.first_byte);
        EXPECT_EQ(w.style_dim, p.style_dim);
        EXPECT_EQ(w.in_channels, p.in_channels);
        EXPECT_EQ(w.out_channels, p.out_channels);
        EXPECT_EQ(w.weight.size(), p.weight);
        EXPECT_EQ(w.modulation_weight.size(), p.modulation_weight);
        EXPECT_EQ(w.modulation_bias.size(), p.modulation_bias);
        EXPECT_EQ(w.noise_weight.size(), 1u);
        EXPECT_EQ(w.bias.size(), p.bias);
    }
}

// Each start is the previous start plus the previous record's size. Record 8 has 1179648 + 262144
// + 512 + 1 + 256 = 1442561 floats, or 5770244 bytes, and 83918880 + 5770244 = 89689124 is where
// record 9 starts.
INSTANTIATE_TEST_SUITE_P(
    Records, StyleWeightsRecord,
    ::testing::Values(RecordCase{false, 0, 0, 512, 512, 512, 2359296, 262144, 512, 512},
                      RecordCase{false, 8, 83918880, 512, 512, 256, 1179648, 262144, 512, 256},
                      RecordCase{false, 9, 89689124, 512, 256, 256, 589824, 131072, 256, 256},
                      RecordCase{false, 12, 95133232, 512, 128, 64, 73728, 65536, 128, 64},
                      RecordCase{false, 13, 95691060, 512, 64, 64, 36864, 32768, 64, 64},
                      RecordCase{false, 14, 95970104, 512, 512, 512, 2359296, 262144, 512, 512},
                      RecordCase{true, 0, 106459964, 512, 512, 3, 1536, 262144, 512, 3},
                      RecordCase{true, 4, 110687084, 512, 256, 3, 768, 131072, 256, 3},
                      RecordCase{true, 6, 111479684, 512, 64, 3, 192, 32768, 64, 3},
                      RecordCase{true, 7, 111611792, 512, 512, 3, 1536, 262144, 512, 3}),
    [](const ::testing::TestParamInfo<RecordCase>& info) {
        return std::string(info.param.to_rgb ? "to_rgb_" : "style_conv_") + std::to_string(info.param.record);
    });

// Channel c, row y, column x of the constant is value (c * 4 + y) * 4 + x
// of the block that starts at byte 112,668,572.
TEST_F(StyleWeightsFile, ConstantIsChannelRowColumn)
{
    Destinations d;
    ASSERT_EQ(read_style_weights(full_file().c_str(), d.style_convs, d.to_rgbs, d.const_input), 0);
    const ncnn::Mat& k = d.const_input;
    ASSERT_EQ(k.dims, 3);
    ASSERT_EQ(k.w, 4);
    ASSERT_EQ(k.h, 4);
    ASSERT_EQ(k.c, 512);
    ASSERT_EQ(k.elemsize, 4u);
    // An ncnn Mat wrapped around outside memory has no reference count. Such a constant would
    // depend on the reader's buffer staying alive after the call.
    ASSERT_NE(k.refcount, nullptr) << "the constant must own its storage";
    const uint32_t base = 112668572 / 4;
    for (int c = 0; c < 512; c++)
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                ASSERT_EQ(bits(k.channel(c).row(y)[x]), base + (uint32_t)((c * 4 + y) * 4 + x))
                    << "c " << c << " y " << y << " x " << x;
}

TEST_F(StyleWeightsFile, LongerFileUsesItsFirstBytes)
{
    const std::string path = *dir_ / "longer.bin";
    // The extra 1000 bytes are 250 floats, so a reader that measured positions from the end of the
    // file would be off by that much.
    write_index_file(path, kStyleFileBytes + 1000);
    Destinations d;
    ASSERT_EQ(read_style_weights(path.c_str(), d.style_convs, d.to_rgbs, d.const_input), 0);
    ASSERT_EQ((int)d.to_rgbs.size(), 8);
    EXPECT_EQ(bits(d.to_rgbs[0].weight[0]), 106459964u / 4);
    // The last element of the constant is value (511 * 4 + 3) * 4 + 3 = 8191 of its block, the
    // last float of a complete file.
    EXPECT_EQ(bits(d.const_input.channel(511).row(3)[3]), (uint32_t)(kFloats - 1));
    // The directory lives until the suite ends, so this second large file is removed early to free
    // the space.
    remove(path.c_str());
}

// A plain TEST without the shared fixture, so no complete weights file has to be written for it.
TEST(StyleWeightsMissing, CannotOpenLeavesDestinationsUntouched)
{
    keld_test::ScopedTempDir dir;
    Destinations d;
    const void* before = d.const_input.data;
    int64_t file_bytes = -7;
    EXPECT_EQ(read_style_weights((dir / "absent.bin").c_str(), d.style_convs, d.to_rgbs, d.const_input, &file_bytes),
              -1);
    d.expect_untouched(before);
}

class StyleWeightsShort : public ::testing::TestWithParam<int64_t>
{
};

// A truncated file would give silently zeroed weights: it is refused with
// its length, whatever the point where it ends.
TEST_P(StyleWeightsShort, RefusedWithItsLength)
{
    keld_test::ScopedTempDir dir;
    const std::string path = dir / "short.bin";
    write_index_file(path, GetParam());
    Destinations d;
    const void* before = d.const_input.data;
    int64_t file_bytes = -1;
    EXPECT_EQ(read_style_weights(path.c_str(), d.style_convs, d.to_rgbs, d.const_input, &file_bytes),
              kStyleFileTooShort);
    EXPECT_EQ(file_bytes, GetParam());
    d.expect_untouched(before);
}

// The lengths end in different parts of the layout. With 4000 bytes of record 8 the file stops
// after 1000 of its weights, and the final case lacks only the last byte of the constant.
INSTANTIATE_TEST_SUITE_P(Lengths, StyleWeightsShort,
                         ::testing::Values(int64_t(0), int64_t(1001), // inside record 0, not a multiple of 4
                                           int64_t(83918880 + 4000),  // inside record 8's weight
                                           int64_t(112668572),        // every record, no constant
                                           kStyleFileBytes - 1));

} // namespace
