// The tensor: channel steps, shared storage, views, reshape, fill,
// normalisation and fp16 conversion.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <cmath>

#include <string>
#include <vector>

#include "mat.h"
#include "test_allocators.h"

namespace {

using support::CountingAllocator;

// Fills the logical elements (padding skipped) with 0, 1, 2, ...
void fill_sequence(ncnn::Mat& m)
{
    // Numbers the elements in logical order whatever the padding. In a 3x3x2 tensor, channel 1
    // starts with the value 9 although it sits 12 floats into the storage, so a test can tell
    // copied values from copied padding.
    size_t plane = (size_t)m.w * m.h * m.d;
    for (int q = 0; q < m.c; q++)
    {
        float* p = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < plane; i++)
            p[i] = (float)(q * plane + i);
    }
}

// cstep and total count elements, not bytes, and total includes the padding. The int8 case has 9
// bytes per plane, padded to 16, so cstep is 16 and two channels make 32.
struct ShapeCase
{
    const char* name;
    int dims;
    int w, h, d, c;
    size_t elemsize;
    size_t cstep;
    size_t total;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

// dims selects the constructor because the sizes alone are ambiguous: 3x3 with all other sizes 1
// could be a 2-D, 3-D or 4-D tensor.
ncnn::Mat make_mat(const ShapeCase& s)
{
    switch (s.dims)
    {
    case 1:
        return ncnn::Mat(s.w, s.elemsize);
    case 2:
        return ncnn::Mat(s.w, s.h, s.elemsize);
    case 3:
        return ncnn::Mat(s.w, s.h, s.c, s.elemsize);
    default:
        return ncnn::Mat(s.w, s.h, s.d, s.c, s.elemsize);
    }
}

class MatChannelStep : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(MatChannelStep, PlanesAreSixteenByteAligned)
{
    const ShapeCase& s = GetParam();
    ncnn::Mat m = make_mat(s);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.dims, s.dims);
    EXPECT_EQ(m.cstep, s.cstep);
    EXPECT_EQ(m.total(), s.total);
    ASSERT_NE(m.refcount, nullptr);
    EXPECT_EQ(*m.refcount, 1);
    for (int q = 0; q < m.c; q++)
        EXPECT_EQ((uintptr_t)m.channel(q).data % 16, 0u) << "channel " << q;
}

// The steps follow from rounding each plane up to 16 bytes. A 3x3 float plane is 36 bytes, rounded
// to 48, or 12 elements; five fp16 values are 10 bytes, rounded to 16, or 8 elements. In 4-D the
// rounding applies to a whole channel: 3x3x2 is 72 bytes, rounded to 80, or 20 elements.
const ShapeCase kShapes[] = {
    {"w3", 1, 3, 1, 1, 1, 4, 4, 4},
    {"w4", 1, 4, 1, 1, 1, 4, 4, 4},
    {"w5_fp16", 1, 5, 1, 1, 1, 2, 8, 8},
    {"w3h3", 2, 3, 3, 1, 1, 4, 12, 12},
    {"w3h3c2", 3, 3, 3, 1, 2, 4, 12, 24},
    {"w4h4c3", 3, 4, 4, 1, 3, 4, 16, 48},
    {"w1h1c5", 3, 1, 1, 1, 5, 4, 4, 20},
    {"w3h3c2_int8", 3, 3, 3, 1, 2, 1, 16, 32},
    {"w3h3d2c2", 4, 3, 3, 2, 2, 4, 20, 40},
    {"w2h2d2c3", 4, 2, 2, 2, 3, 4, 8, 24},
};

INSTANTIATE_TEST_SUITE_P(Shapes, MatChannelStep, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(MatSharing, AssignmentAndCopyShareUntilTheLastRelease)
{
    // Declared outside the inner block so that it outlives the tensors that free through it, and
    // so that frees can be read after the last one is gone.
    CountingAllocator alloc;
    {
        ncnn::Mat a(4, 4, 2, 4u, &alloc);
        ASSERT_EQ(alloc.mallocs, 1);
        ncnn::Mat b;
        b = a;
        ncnn::Mat c(b);
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(c.data, a.data);
        EXPECT_EQ(*a.refcount, 3);

        // Releasing resets the shape as well as the pointers, but only gives up this holder's
        // reference; the storage lives on for b and c.
        a.release();
        EXPECT_EQ(a.data, nullptr);
        EXPECT_EQ(a.refcount, nullptr);
        EXPECT_EQ(a.dims, 0);
        EXPECT_EQ(a.cstep, 0u);
        EXPECT_EQ(a.elemsize, 0u);
        EXPECT_EQ(*b.refcount, 2);

        b = ncnn::Mat();
        EXPECT_EQ(*c.refcount, 1);
        EXPECT_EQ(alloc.frees, 0);

        ncnn::Mat& same = c;
        c = same; // self-assignment keeps the storage
        EXPECT_EQ(*c.refcount, 1);
        EXPECT_EQ(alloc.frees, 0);
    }
    // c was the last holder, so its destructor frees the block, exactly once.
    EXPECT_EQ(alloc.frees, 1);
}

TEST(MatSharing, AssigningOverATensorFreesItsOldStorage)
{
    CountingAllocator alloc;
    ncnn::Mat x(8, 4u, &alloc);
    ncnn::Mat y(16, 4u, &alloc);
    // The 8-float block had x as its only holder, so it goes at the moment of assignment and not
    // at the end of the scope.
    x = y;
    EXPECT_EQ(alloc.frees, 1);
    EXPECT_EQ(x.w, 16);
    EXPECT_EQ(*y.refcount, 2);
}

TEST(MatSharing, CreateWithTheSameShapeKeepsSharedStorage)
{
    CountingAllocator alloc;
    ncnn::Mat a(5, 5, 3, 4u, &alloc);
    ncnn::Mat b = a;
    // create does not detach a shared tensor. If the shape already matches, it keeps the storage,
    // so a write to b would still reach a; code that needs private storage has to clone.
    b.create(5, 5, 3, 4u, &alloc);
    EXPECT_EQ(b.data, a.data);
    EXPECT_EQ(*a.refcount, 2);
    EXPECT_EQ(alloc.mallocs, 1);

    // A different channel count makes b drop its reference and allocate. Nothing is freed, because
    // a still holds the first block.
    b.create(5, 5, 4, 4u, &alloc);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(*a.refcount, 1);
    EXPECT_EQ(*b.refcount, 1);
    EXPECT_EQ(alloc.frees, 0);
}

TEST(MatSharing, ExternalDataHoldsNoReferenceAndIsNeverFreed)
{
    CountingAllocator alloc;
    // 64 floats cover the larger of the two wrapped shapes: 3x3x2 with two channels takes 2 * 20 =
    // 40.
    std::vector<float> buffer(64, 1.f);
    {
        ncnn::Mat m(3, 3, 2, buffer.data(), 4u, &alloc);
        EXPECT_EQ(m.refcount, nullptr);
        EXPECT_EQ(m.data, buffer.data());
        EXPECT_EQ(m.cstep, 12u);
        // Copies of such a tensor share the bare pointer and count nothing, so the caller must
        // keep the buffer alive for as long as any of them is used.
        ncnn::Mat copy = m;
        EXPECT_EQ(copy.refcount, nullptr);
        copy.release();
        ncnn::Mat m4(3, 3, 2, 2, buffer.data());
        EXPECT_EQ(m4.cstep, 20u);
        EXPECT_EQ(m4.refcount, nullptr);
    }
    EXPECT_EQ(alloc.frees, 0);
    EXPECT_EQ(alloc.mallocs, 0);
}

TEST(MatReshape, OneDimensionalToChannelsCopiesIntoPaddedPlanes)
{
    ncnn::Mat flat(5);
    fill_sequence(flat);

    // Each plane holds one float but takes up four, so the values move to offsets 0, 4, 8, 12 and
    // 16 and the packed storage cannot be shared.
    ncnn::Mat m = flat.reshape(1, 1, 5);
    ASSERT_FALSE(m.empty());
    EXPECT_NE(m.data, flat.data);
    EXPECT_EQ(m.dims, 3);
    EXPECT_EQ(m.cstep, 4u);
    for (int q = 0; q < 5; q++)
        EXPECT_EQ(((const float*)m.data)[q * m.cstep], (float)q) << "channel " << q;

    // Even a single plane is copied when its size is not a multiple of 16 bytes: five floats are
    // 20 bytes, rounded to 32.
    ncnn::Mat wide = flat.reshape(5, 1, 1);
    EXPECT_NE(wide.data, flat.data);
    EXPECT_EQ(wide.cstep, 8u);
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(wide.row(0)[x], (float)x);
}

// Four floats fill 16 bytes exactly, so the plane needs no padding and the reshaped tensor can
// hold a reference to the same block.
TEST(MatReshape, AlignedPlanesShareTheStorage)
{
    ncnn::Mat flat(4);
    fill_sequence(flat);
    ncnn::Mat m = flat.reshape(4, 1, 1);
    EXPECT_EQ(m.data, flat.data);
    EXPECT_EQ(m.refcount, flat.refcount);
    EXPECT_EQ(*flat.refcount, 2);
    EXPECT_EQ(m.dims, 3);
    EXPECT_EQ(m.cstep, 4u);
}

TEST(MatReshape, ChangingChannelsOfAPaddedTensorKeepsLogicalOrder)
{
    ncnn::Mat src(3, 3, 2); // 9 values per plane, cstep 12
    fill_sequence(src);

    // The planes are cut at different places: source channel 1 starts with the value 9, which
    // becomes index 3 of channel 1 here. A raw copy of the storage would carry source padding
    // along.
    ncnn::Mat m = src.reshape(2, 3, 3); // 6 values per plane, cstep 8
    ASSERT_FALSE(m.empty());
    EXPECT_NE(m.data, src.data);
    EXPECT_EQ(m.cstep, 8u);
    for (int q = 0; q < 3; q++)
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(((const float*)m.data)[q * m.cstep + i], (float)(q * 6 + i)) << "channel " << q << " index " << i;

    // Flattening has to drop the padding between the planes. Index 9 must hold the value 9, which
    // the source keeps at offset 12.
    ncnn::Mat flat = src.reshape(18);
    ASSERT_FALSE(flat.empty());
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(flat[i], (float)i);
}

TEST(MatReshape, WrongElementCountGivesAnEmptyTensor)
{
    // The check is against 18 logical elements, not the 24 that total() reports with padding.
    ncnn::Mat src(3, 3, 2);
    EXPECT_TRUE(src.reshape(17).empty());
    EXPECT_TRUE(src.reshape(3, 5).empty());
    EXPECT_TRUE(src.reshape(3, 3, 3).empty());
    EXPECT_TRUE(src.reshape(3, 3, 1, 3).empty());
}

TEST(MatViews, RowRangeWritesThroughToTheParent)
{
    ncnn::Mat m(4, 5);
    m.fill(0.f);
    ncnn::Mat rows = m.row_range(1, 2);
    // A view holds no reference, so the parent's count stays at 1 and the parent must outlive the
    // view.
    EXPECT_EQ(rows.refcount, nullptr);
    EXPECT_EQ(*m.refcount, 1);
    EXPECT_EQ(rows.dims, 2);
    EXPECT_EQ(rows.w, 4);
    EXPECT_EQ(rows.h, 2);
    EXPECT_EQ(rows.data, (void*)m.row(1));

    rows.row(1)[3] = 7.f;
    EXPECT_EQ(m.row(2)[3], 7.f);
}

TEST(MatViews, ChannelRangeWritesThroughToTheParent)
{
    ncnn::Mat m(3, 3, 4);
    m.fill(0.f);
    ncnn::Mat part = m.channel_range(1, 2);
    EXPECT_EQ(part.refcount, nullptr);
    EXPECT_EQ(*m.refcount, 1);
    EXPECT_EQ(part.dims, 3);
    EXPECT_EQ(part.c, 2);
    // The view has to keep the parent's step, or its channel 1 would not line up with the parent's
    // channel 2.
    EXPECT_EQ(part.cstep, m.cstep);

    part.channel(1).row(2)[1] = 5.f;
    EXPECT_EQ(m.channel(2).row(2)[1], 5.f);
}

TEST(MatViews, CloneOfAFourDimensionalChannelRepadsItsPlanes)
{
    ncnn::Mat m(3, 3, 2, 2); // w, h, d, c
    fill_sequence(m);
    // A channel of a 4-D tensor is seen as a 3-D tensor whose channels are the depth slices. These
    // lie back to back, so the step is 9 and not the 12 an allocated 3x3 plane would have.
    const ncnn::Mat view = m.channel(1);
    EXPECT_EQ(view.dims, 3);
    EXPECT_EQ(view.c, 2);
    EXPECT_EQ(view.cstep, 9u);
    EXPECT_EQ(view.refcount, nullptr);

    ncnn::Mat copy = view.clone();
    ASSERT_FALSE(copy.empty());
    ASSERT_NE(copy.refcount, nullptr);
    EXPECT_EQ(*copy.refcount, 1);
    EXPECT_EQ(copy.cstep, 12u);
    // Channel 1 starts at value 18, so depth 1, index 0 must hold 27 even though the clone moved
    // it from offset 9 to 12.
    for (int z = 0; z < 2; z++)
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(((const float*)copy.data)[z * copy.cstep + i], (float)(18 + z * 9 + i)) << "depth " << z << " index " << i;
}

TEST(MatFill, CoversChannelPadding)
{
    ncnn::Mat m(3, 3, 2);
    m.fill(7.f);
    // total() is 24 here, so the loop also reads the three padding floats after each plane of
    // nine.
    for (size_t i = 0; i < m.total(); i++)
        ASSERT_EQ(m[i], 7.f) << "index " << i;

    // An int argument stores integer bits, not the float -3, so the values are read back through
    // an int pointer.
    m.fill(-3);
    const int* p = m;
    for (size_t i = 0; i < m.total(); i++)
        ASSERT_EQ(p[i], -3) << "index " << i;
}

// One plane per channel holding 0 and 255.
ncnn::Mat byte_extremes(int channels)
{
    ncnn::Mat m(2, 1, channels);
    for (int q = 0; q < channels; q++)
    {
        m.channel(q).row(0)[0] = 0.f;
        m.channel(q).row(0)[1] = 255.f;
    }
    return m;
}

TEST(MatNormalize, MeanAndNormMapBytesToMinusOneToOne)
{
    ncnn::Mat m = byte_extremes(3);
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float norm[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
    // The mean is subtracted before scaling: (0 - 127.5) / 127.5 is -1 and (255 - 127.5) / 127.5
    // is 1. 1 / 127.5 is rounded in float, hence the comparison within a few units in the last
    // place.
    m.substract_mean_normalize(mean, norm);
    for (int q = 0; q < 3; q++)
    {
        EXPECT_FLOAT_EQ(m.channel(q).row(0)[0], -1.f) << "channel " << q;
        EXPECT_FLOAT_EQ(m.channel(q).row(0)[1], 1.f) << "channel " << q;
    }
}

TEST(MatNormalize, MeanOnlyAndNormOnlyUseEachChannelsValue)
{
    const float mean[3] = {10.f, 20.f, 30.f};
    const float norm[3] = {0.5f, 2.f, 0.25f};

    ncnn::Mat shifted = byte_extremes(3);
    // A null mean or norm skips that step. The factors are powers of two and the means whole
    // numbers, so the results are exact and compared with EXPECT_EQ.
    shifted.substract_mean_normalize(mean, nullptr);
    ncnn::Mat scaled = byte_extremes(3);
    scaled.substract_mean_normalize(nullptr, norm);
    for (int q = 0; q < 3; q++)
    {
        EXPECT_EQ(shifted.channel(q).row(0)[0], -mean[q]);
        EXPECT_EQ(shifted.channel(q).row(0)[1], 255.f - mean[q]);
        EXPECT_EQ(scaled.channel(q).row(0)[0], 0.f);
        EXPECT_EQ(scaled.channel(q).row(0)[1], 255.f * norm[q]);
    }
}

TEST(MatFloat16, WideningIsExact)
{
    // Covers the largest finite fp16 value (65504), the smallest subnormal (2 to the power -24),
    // negative zero and infinity. Each fp16 value has an exact float counterpart, so no tolerance
    // is needed.
    const unsigned short half[] = {0x3C00, 0xC000, 0x3555, 0x7BFF, 0x0001, 0x8000, 0x7C00};
    const float expected[] = {1.f, -2.f, 0.333251953125f, 65504.f, 5.9604644775390625e-8f, -0.f, INFINITY};
    ncnn::Mat m = ncnn::Mat::from_float16(half, 7);
    ASSERT_EQ(m.dims, 1);
    ASSERT_EQ(m.w, 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(m[i], expected[i]) << "index " << i;
    // -0.f compares equal to 0.f, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(m[5]));
}

TEST(MatFloat16, NarrowingTruncatesAndFlushes)
{
    struct Case
    {
        float value;
        unsigned short half;
    };
    // The next fp16 value above 1 is 1.0009765625, or 0x3C01, and rounding to nearest would have
    // picked it for the fourth case. Flushing makes the two directions unequal: widening accepts
    // the subnormal 0x0001, while narrowing gives zero for values of that size.
    const Case cases[] = {
        {1.f, 0x3C00},
        {-2.f, 0xC000},
        {65504.f, 0x7BFF},
        {1.000732421875f, 0x3C00}, // 0.75 ulp above 1: truncated, not rounded
        {1e6f, 0x7C00},            // overflow is infinity
        {1e-6f, 0x0000},           // an fp16 subnormal becomes zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(ncnn::float32_to_float16(c.value), c.half) << c.value;
}

} // namespace
