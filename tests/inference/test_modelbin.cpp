// Weight arrays as converters store them: raw fp32, and the tagged forms
// (fp32, fp16, int8, quantisation table) with their padding, read from a file
// and from memory. CI also runs these under AddressSanitizer.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "datareader.h"
#include "mat.h"
#include "modelbin.h"

namespace {

// Takes the bytes in file order, so the tag reads the same on a host of either byte order. The
// initializer list keeps zero bytes, where a plain C string would end at the first one.
std::string tag(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3)
{
    return std::string({(char)b0, (char)b1, (char)b2, (char)b3});
}

// Copies the elements' in-memory bytes, so multi-byte values land in the host's byte order.
template <class T>
std::string raw(const std::vector<T>& values)
{
    return std::string((const char*)values.data(), values.size() * sizeof(T));
}

// 256 table values, then one index byte per weight, padded to 4
std::string quantised(const std::vector<unsigned char>& indexes)
{
    // Multiples of 0.5 are exact in fp32, so the rows can state results outright: index 0 is -10,
    // 3 is -8.5, 128 is 54 and 255 is 117.5.
    std::vector<float> table(256);
    for (int i = 0; i < 256; i++)
        table[i] = i * 0.5f - 10.f;
    std::string s = tag(0x01, 0x00, 0x00, 0x00) + raw(table) + raw(indexes);
    // The outer % 4 turns a full pad of 4 into none: 5 indexes get 3 zero bytes, 4 indexes get 0.
    s.append((4 - indexes.size() % 4) % 4, '\0');
    return s;
}

// One stored form: the bytes to feed in and what load(w, type) must give back. The three
// parameterised tests below share these rows.
struct StoredArray
{
    const char* name;
    // Must be exact, because FromMemory compares the consumed count with this size and
    // EveryShortFileIsRefused expects failure at each length below it.
    std::string bytes; // exactly what the array takes in the file
    int w;
    // Second argument of load: 1 for bare fp32, 0 for data that starts with a 4-byte tag.
    int type;
    // Size after loading, not in the file: fp16 and quantised rows say 4 because they come back
    // expanded to fp32, while int8 stays at 1.
    size_t elemsize;
    std::vector<float> values; // int8 values as floats
    // read from memory, the Mat points into it instead of holding a copy
    bool points_into_memory;
};

void PrintTo(const StoredArray& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<StoredArray> stored_arrays()
{
    // 1.0, -2.0, 1/3 rounded to fp16, 65504 (the largest), 2^-24 (smallest subnormal)
    const std::vector<uint16_t> halfs = {0x3C00, 0xC000, 0x3555, 0x7BFF, 0x0001};
    // Exact values of the halves above. For 0x3555 the exponent field is 13 and the fraction 341,
    // so 2^-2 * (1 + 341/1024) = 0.333251953125.
    const std::vector<float> halfs_as_float = {1.f, -2.f, 0.333251953125f, 65504.f, 5.9604644775390625e-8f};
    const std::vector<float> three = {0.25f, -1.5f, 3e7f};
    // Padded and unpadded counts are paired on purpose: five halves take 10 bytes and need 2 more,
    // four take 8 and need none. Without the second kind, a reader that skips padding
    // unconditionally would pass.
    return {
        {"raw_fp32", raw(three), 3, 1, 4, three, true},
        {"untagged_fp32", tag(0, 0, 0, 0) + raw(three), 3, 0, 4, three, true},
        {"tagged_fp32", tag(0x56, 0xC0, 0x02, 0x00) + raw(three), 3, 0, 4, three, true},
        {"fp16_odd_count_padded", tag(0x47, 0x6B, 0x30, 0x01) + raw(halfs) + std::string(2, '\0'), 5, 0, 4, halfs_as_float, false},
        {"fp16_even_count", tag(0x47, 0x6B, 0x30, 0x01) + raw(std::vector<uint16_t>(halfs.begin(), halfs.begin() + 4)), 4, 0, 4,
         std::vector<float>(halfs_as_float.begin(), halfs_as_float.begin() + 4), false},
        {"int8_padded", tag(0x38, 0x4B, 0x0D, 0x00) + raw(std::vector<signed char>{1, -2, 3, -128, 127}) + std::string(3, '\0'), 5, 0, 1,
         {1, -2, 3, -128, 127}, true},
        {"quantisation_table", quantised({0, 255, 3, 3, 128}), 5, 0, 4, {-10.f, 117.5f, -8.5f, -8.5f, 54.f}, false},
        {"quantisation_table_no_padding", quantised({20, 21, 22, 23}), 4, 0, 4, {0.f, 0.5f, 1.f, 1.5f}, false},
    };
}

::testing::AssertionResult holds(const ncnn::Mat& m, const StoredArray& c)
{
    // Shape comes first so that the loop below cannot run past a Mat that is shorter, or has
    // narrower elements, than the row expects.
    if (m.dims != 1 || m.w != c.w || m.elemsize != c.elemsize)
        return ::testing::AssertionFailure() << "dims " << m.dims << " w " << m.w << " elemsize " << m.elemsize;
    for (int i = 0; i < c.w; i++)
    {
        // int8 must be read as signed, or -128 would show up as 128.
        float v = c.elemsize == 1 ? (float)((const signed char*)m.data)[i] : ((const float*)m.data)[i];
        // Exact comparison is intended: the expected numbers are all representable in fp32, so no
        // tolerance is needed.
        if (v != c.values[i])
            return ::testing::AssertionFailure() << "element " << i << " is " << v << ", expected " << c.values[i];
    }
    return ::testing::AssertionSuccess();
}

// Each array is followed by one more raw float: reading it back proves the
// array took exactly its bytes, padding included.
const float kNext = 42.f;

class ModelBinStorage : public ::testing::TestWithParam<StoredArray>
{
};

TEST_P(ModelBinStorage, FromAFile)
{
    const StoredArray& c = GetParam();
    // Kept in a named variable because fmemopen reads from this buffer in place; it has to live
    // until fclose.
    const std::string bytes = c.bytes + raw(std::vector<float>{kNext});
    FILE* fp = fmemopen((void*)bytes.data(), bytes.size(), "rb");
    ASSERT_NE(nullptr, fp);
    {
        // The inner scope ends the readers before the stream they read from is closed.
        ncnn::DataReaderFromStdio dr(fp);
        ncnn::ModelBinFromDataReader mb(dr);
        EXPECT_TRUE(holds(mb.load(c.w, c.type), c));
        // If padding were left unread, these four bytes would start inside it. After
        // fp16_odd_count_padded, that would be two zero bytes and half of 42.
        ncnn::Mat next = mb.load(1, 1);
        ASSERT_EQ(1, next.w);
        EXPECT_EQ(kNext, ((const float*)next.data)[0]);
    }
    fclose(fp);
}

TEST_P(ModelBinStorage, FromMemory)
{
    const StoredArray& c = GetParam();
    const std::string bytes = c.bytes + raw(std::vector<float>{kNext});
    // 32-bit words give the buffer 4-byte alignment, which matters because a Mat may point
    // straight into it and be read as floats.
    std::vector<uint32_t> aligned((bytes.size() + 3) / 4);
    memcpy(aligned.data(), bytes.data(), bytes.size());
    const unsigned char* start = (const unsigned char*)aligned.data();
    // The reader advances mem itself, so start is kept apart to measure how far it went.
    const unsigned char* mem = start;

    ncnn::DataReaderFromMemory dr(mem);
    ncnn::ModelBinFromDataReader mb(dr);
    ncnn::Mat m = mb.load(c.w, c.type);
    EXPECT_TRUE(holds(m, c));
    // Has to come before the next load, which moves mem on by another four bytes.
    EXPECT_EQ(c.bytes.size(), (size_t)(mem - start));

    if (c.points_into_memory)
    {
        // A null refcount means the Mat does not own its data, so it is valid only as long as the
        // buffer it points into.
        EXPECT_EQ(nullptr, m.refcount);
        // Type 0 data begins after the 4-byte tag, bare fp32 at offset 0.
        EXPECT_EQ((const void*)(start + (c.type == 0 ? 4 : 0)), m.data) << "past the tag";
    }
    else
    {
        // Expanded values exist nowhere in the input, so the Mat has to own storage for them.
        EXPECT_NE(nullptr, m.refcount);
    }

    ncnn::Mat next = mb.load(1, 1);
    ASSERT_EQ(1, next.w);
    EXPECT_EQ(kNext, ((const float*)next.data)[0]);
}

// A file that ends anywhere inside an array gives an empty array and a line
// saying what could not be read, never a partly filled one.
TEST_P(ModelBinStorage, EveryShortFileIsRefused)
{
    const StoredArray& c = GetParam();
    // Missing padding counts as short too: int8_padded takes 12 bytes, and lengths 9 to 11 hold
    // all five values yet must be refused.
    for (size_t len = 0; len < c.bytes.size(); len++)
    {
        SCOPED_TRACE("first " + std::to_string(len) + " bytes");
        std::string bytes = c.bytes.substr(0, len);
        bytes.push_back('\0'); // fmemopen wants a buffer even for an empty file
        // The size passed is len, so the extra byte stays out of reach except for the empty case,
        // where the one-byte stream is drained by fgetc and the loader starts at its end.
        FILE* fp = fmemopen((void*)bytes.data(), len ? len : 1, "rb");
        ASSERT_NE(nullptr, fp);
        if (len == 0)
            fgetc(fp);
        ncnn::Mat m;
        ::testing::internal::CaptureStderr();
        {
            ncnn::DataReaderFromStdio dr(fp);
            ncnn::ModelBinFromDataReader mb(dr);
            m = mb.load(c.w, c.type);
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        fclose(fp);
        EXPECT_TRUE(m.empty());
        // Position 0 means the message opens the output; a line printed before it would fail the
        // test.
        EXPECT_EQ(0u, err.find("ModelBin read ")) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ModelBinStorage, ::testing::ValuesIn(stored_arrays()),
                         [](const ::testing::TestParamInfo<StoredArray>& info) { return std::string(info.param.name); });

TEST(ModelBinShapes, MultiDimensionalLoadsGivePaddedPlanesInOrder)
{
    // Twelve values fill 3x4, 3x1x4 and 3x1x2x2 alike, so the three shapes share one file.
    std::vector<float> values(3 * 1 * 2 * 2);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = (float)i;
    struct Row
    {
        const char* name;
        int dims;
    } rows[] = {{"2-D", 2}, {"3-D", 3}, {"4-D", 4}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string bytes = raw(values);
        FILE* fp = fmemopen((void*)bytes.data(), bytes.size(), "rb");
        ASSERT_NE(nullptr, fp);
        ncnn::Mat m;
        {
            ncnn::DataReaderFromStdio dr(fp);
            ncnn::ModelBinFromDataReader reader(dr);
            // layers see the base class, which has the shaped overloads
            const ncnn::ModelBin& mb = reader;
            if (row.dims == 2)
            {
                m = mb.load(3, 4, 1);
            }
            else if (row.dims == 3)
            {
                m = mb.load(3, 1, 4, 1);
            }
            else
            {
                m = mb.load(3, 1, 2, 2, 1);
            }
        }
        fclose(fp);
        ASSERT_EQ(row.dims, m.dims);
        // Channels and packed floats per channel: 1 of 12, 4 of 3, 2 of 6, each multiplying out to
        // the 12 values.
        const int c = row.dims == 2 ? 1 : row.dims == 3 ? 4 : 2;
        const int plane = row.dims == 2 ? 12 : row.dims == 3 ? 3 : 6;
        ASSERT_EQ(c, m.c);
        // A 3-D plane holds 3 floats, 12 bytes, so cstep must be at least 4 to reach a 16-byte
        // boundary. The 2-D case has one plane and no next one to align.
        if (row.dims > 2)
        {
            EXPECT_EQ(0u, m.cstep * sizeof(float) % 16) << "planes start 16-byte aligned";
        }
        for (int q = 0; q < c; q++)
        {
            // The file is packed but memory is not, so the value counts in steps of plane and the
            // address in steps of cstep.
            for (int i = 0; i < plane; i++)
                EXPECT_EQ((float)(q * plane + i), ((const float*)m.data)[m.cstep * q + i]) << "channel " << q << " index " << i;
        }
    }
}

TEST(ModelBinShapes, UnknownTypeIsRefused)
{
    // Eight bytes would be enough for two floats, so the refusal comes from the type and not from
    // a short read.
    const std::string bytes = raw(std::vector<float>{1.f, 2.f});
    FILE* fp = fmemopen((void*)bytes.data(), bytes.size(), "rb");
    ASSERT_NE(nullptr, fp);
    ncnn::Mat m;
    ::testing::internal::CaptureStderr();
    {
        ncnn::DataReaderFromStdio dr(fp);
        ncnn::ModelBinFromDataReader mb(dr);
        m = mb.load(2, 2);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    fclose(fp);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ("ModelBin load type 2 not implemented\n", err);
}

TEST(ModelBinMatArray, HandsOutTheArraysInOrderShared)
{
    ncnn::Mat weights[2];
    weights[0].create(6);
    weights[1].create(4);
    for (int i = 0; i < 6; i++)
        weights[0][i] = (float)i;
    weights[1].fill(9.f);

    // No count is passed along, so the number of loads has to match the two arrays.
    ncnn::ModelBinFromMatArray arrays(weights);
    const ncnn::ModelBin& mb = arrays;
    // sizes and types are the caller's business; only the order counts
    ncnn::Mat a = mb.load(6, 0);
    EXPECT_EQ(weights[0].data, a.data);
    // One reference from weights[0] and one from a: the data is shared, not copied.
    EXPECT_EQ(2, *weights[0].refcount);
    // The stored array is 1-D with 4 elements; asking for 2x2 reshapes it over the same data.
    ncnn::Mat b = mb.load(2, 2, 1);
    EXPECT_EQ(weights[1].data, b.data);
    EXPECT_EQ(2, b.dims);
    EXPECT_EQ(2, b.w);
    EXPECT_EQ(2, b.h);
    EXPECT_EQ(9.f, b.row(1)[1]);
}

} // namespace
