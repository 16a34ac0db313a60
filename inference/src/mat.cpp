/*
 * Implements the tensor container: shapes, reference-counted storage, copies, reshapes, and
 * conversions to and from half floats and packed layouts. Constructors and create overloads funnel
 * into the forms with an explicit elempack, which set the shape, derive the channel step and then
 * allocate. Channels lie cstep elements apart, which may be more than a plane holds, so code that
 * crosses channels either honours cstep or first proves there is no gap. Reshapes share storage
 * where the layout allows it and copy otherwise. Failures are reported by an empty Mat, so callers
 * test empty() after each step.
 */
#include "mat.h"

#include <math.h>
#include <stdint.h>

namespace ncnn {

// Starting from the empty Mat gives create a defined state to compare with and release. A failed
// allocation shows only as an empty Mat.
Mat::Mat(int _w, size_t _elemsize, Allocator* _allocator)
    : Mat()
{
    create(_w, _elemsize, _allocator);
}

Mat::Mat(int _w, int _h, size_t _elemsize, Allocator* _allocator)
    : Mat()
{
    create(_w, _h, _elemsize, _allocator);
}

Mat::Mat(int _w, int _h, int _c, size_t _elemsize, Allocator* _allocator)
    : Mat()
{
    create(_w, _h, _c, _elemsize, _allocator);
}

Mat::Mat(int _w, int _h, int _d, int _c, size_t _elemsize, Allocator* _allocator)
    : Mat()
{
    create(_w, _h, _d, _c, _elemsize, _allocator);
}

// elemsize covers a whole packed element: four floats packed together have elemsize 16 and
// elempack 4.
Mat::Mat(int _w, size_t _elemsize, int _elempack, Allocator* _allocator)
    : Mat()
{
    create(_w, _elemsize, _elempack, _allocator);
}

Mat::Mat(int _w, int _h, size_t _elemsize, int _elempack, Allocator* _allocator)
    : Mat()
{
    create(_w, _h, _elemsize, _elempack, _allocator);
}

Mat::Mat(int _w, int _h, int _c, size_t _elemsize, int _elempack, Allocator* _allocator)
    : Mat()
{
    create(_w, _h, _c, _elemsize, _elempack, _allocator);
}

Mat::Mat(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, Allocator* _allocator)
    : Mat()
{
    create(_w, _h, _d, _c, _elemsize, _elempack, _allocator);
}

// The constructors taking a data pointer wrap the caller's memory and allocate nothing.
Mat::Mat(int _w, void* _data, size_t _elemsize, Allocator* _allocator)
    : Mat(_w, _data, _elemsize, 1, _allocator)
{
}

Mat::Mat(int _w, int _h, void* _data, size_t _elemsize, Allocator* _allocator)
    : Mat(_w, _h, _data, _elemsize, 1, _allocator)
{
}

Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize, Allocator* _allocator)
    : Mat(_w, _h, _c, _data, _elemsize, 1, _allocator)
{
}

Mat::Mat(int _w, int _h, int _d, int _c, void* _data, size_t _elemsize, Allocator* _allocator)
    : Mat(_w, _h, _d, _c, _data, _elemsize, 1, _allocator)
{
}

// A null refcount marks borrowed memory: this Mat does not free it, and the caller must keep it
// alive as long as any Mat refers to it.
Mat::Mat(int _w, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator)
    : data(_data), refcount(0), elemsize(_elemsize), elempack(_elempack), allocator(_allocator), dims(1), w(_w), h(1), d(1), c(1)
{
    cstep = cstep_for((size_t)w, elemsize);
}

Mat::Mat(int _w, int _h, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator)
    : data(_data), refcount(0), elemsize(_elemsize), elempack(_elempack), allocator(_allocator), dims(2), w(_w), h(_h), d(1), c(1)
{
    cstep = cstep_for((size_t)w * h, elemsize);
}

Mat::Mat(int _w, int _h, int _c, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator)
    : data(_data), refcount(0), elemsize(_elemsize), elempack(_elempack), allocator(_allocator), dims(3), w(_w), h(_h), d(1), c(_c)
{
    // The step may exceed w * h, so the caller's buffer must already place its channels that far
    // apart.
    cstep = cstep_for((size_t)w * h, elemsize);
}

Mat::Mat(int _w, int _h, int _d, int _c, void* _data, size_t _elemsize, int _elempack, Allocator* _allocator)
    : data(_data), refcount(0), elemsize(_elemsize), elempack(_elempack), allocator(_allocator), dims(4), w(_w), h(_h), d(_d), c(_c)
{
    cstep = cstep_for((size_t)w * h * d, elemsize);
}

namespace {

// allocates storage for `total` elements of `m`, counter right after the data
void allocate(Mat& m)
{
    // Rounding up to 4 keeps the int counter behind the data aligned: 6 bytes of data become 8 and
    // the counter sits at offset 8.
    size_t bytes = alignSize(m.total() * m.elemsize, 4);
    // A shape with a zero extent keeps its dimensions but gets neither data nor counter.
    if (bytes == 0)
        return;
    if (m.allocator)
        m.data = m.allocator->fastMalloc(bytes + sizeof(*m.refcount));
    else
        m.data = fastMalloc(bytes + sizeof(*m.refcount));
    if (!m.data)
        return;
    m.refcount = (int*)(((unsigned char*)m.data) + bytes);
    *m.refcount = 1;
}

} // namespace

void Mat::create(int _w, size_t _elemsize, Allocator* _allocator)
{
    create(_w, _elemsize, 1, _allocator);
}

void Mat::create(int _w, int _h, size_t _elemsize, Allocator* _allocator)
{
    create(_w, _h, _elemsize, 1, _allocator);
}

void Mat::create(int _w, int _h, int _c, size_t _elemsize, Allocator* _allocator)
{
    create(_w, _h, _c, _elemsize, 1, _allocator);
}

void Mat::create(int _w, int _h, int _d, int _c, size_t _elemsize, Allocator* _allocator)
{
    create(_w, _h, _d, _c, _elemsize, 1, _allocator);
}

// With the same shape, element layout and allocator the present storage stays, old contents
// included, even if other Mats share it. Callers must not expect cleared or private memory.
void Mat::create(int _w, size_t _elemsize, int _elempack, Allocator* _allocator)
{
    if (dims == 1 && w == _w && elemsize == _elemsize && elempack == _elempack && allocator == _allocator)
        return;

    // Must come before the fields change, since the old storage has to go back to the allocator it
    // came from.
    release();

    elemsize = _elemsize;
    elempack = _elempack;
    allocator = _allocator;
    dims = 1;
    w = _w;
    h = 1;
    d = 1;
    c = 1;
    // Set before allocate, which sizes the block through total() and so through cstep.
    cstep = cstep_for((size_t)w, elemsize);
    allocate(*this);
}

void Mat::create(int _w, int _h, size_t _elemsize, int _elempack, Allocator* _allocator)
{
    if (dims == 2 && w == _w && h == _h && elemsize == _elemsize && elempack == _elempack && allocator == _allocator)
        return;

    release();

    elemsize = _elemsize;
    elempack = _elempack;
    allocator = _allocator;
    dims = 2;
    w = _w;
    h = _h;
    d = 1;
    c = 1;
    cstep = cstep_for((size_t)w * h, elemsize);
    allocate(*this);
}

void Mat::create(int _w, int _h, int _c, size_t _elemsize, int _elempack, Allocator* _allocator)
{
    if (dims == 3 && w == _w && h == _h && c == _c && elemsize == _elemsize && elempack == _elempack && allocator == _allocator)
        return;

    release();

    elemsize = _elemsize;
    elempack = _elempack;
    allocator = _allocator;
    dims = 3;
    w = _w;
    h = _h;
    d = 1;
    c = _c;
    // Planes may get padding at the end here; the block then holds cstep * c elements, not w * h *
    // c.
    cstep = cstep_for((size_t)w * h, elemsize);
    allocate(*this);
}

void Mat::create(int _w, int _h, int _d, int _c, size_t _elemsize, int _elempack, Allocator* _allocator)
{
    if (dims == 4 && w == _w && h == _h && d == _d && c == _c && elemsize == _elemsize && elempack == _elempack && allocator == _allocator)
        return;

    release();

    elemsize = _elemsize;
    elempack = _elempack;
    allocator = _allocator;
    dims = 4;
    w = _w;
    h = _h;
    d = _d;
    c = _c;
    // Depth belongs to the plane: the d slices of a channel follow each other without a gap, and
    // only channels are padded.
    cstep = cstep_for((size_t)w * h * d, elemsize);
    allocate(*this);
}

// Takes the shape and packing but not the contents, the allocator or a special channel step. A Mat
// without dimensions matches no branch and leaves this one as it was.
void Mat::create_like(const Mat& m, Allocator* _allocator)
{
    int _dims = m.dims;
    if (_dims == 1)
        create(m.w, m.elemsize, m.elempack, _allocator);
    else if (_dims == 2)
        create(m.w, m.h, m.elemsize, m.elempack, _allocator);
    else if (_dims == 3)
        create(m.w, m.h, m.c, m.elemsize, m.elempack, _allocator);
    else if (_dims == 4)
        create(m.w, m.h, m.d, m.c, m.elemsize, m.elempack, _allocator);
}

// Gives the unpacked dimensions in a Mat without data. Packing groups the outermost axis only, so
// w 10, h 10, c 4 with elempack 4 becomes 10, 10, 16.
Mat Mat::shape() const
{
    if (dims == 1)
        return Mat(w * elempack, (void*)0);
    if (dims == 2)
        return Mat(w, h * elempack, (void*)0);
    if (dims == 3)
        return Mat(w, h, c * elempack, (void*)0);
    if (dims == 4)
        return Mat(w, h, d, c * elempack, (void*)0);
    return Mat();
}

Mat Mat::clone(Allocator* _allocator) const
{
    if (empty())
        return Mat();

    Mat m;
    m.create_like(*this, _allocator);
    if (m.empty())
        return m;

    // c is the same on both sides, so equal totals mean equal channel steps and one block copy
    // will do, padding included.
    if (total() == m.total())
    {
        memcpy(m.data, data, total() * elemsize);
    }
    else
    {
        // a view with another channel step: copy plane by plane
        size_t plane = (size_t)w * h * d * elemsize;
        for (int q = 0; q < c; q++)
        {
            memcpy((unsigned char*)m.data + m.cstep * q * m.elemsize, (const unsigned char*)data + cstep * q * elemsize, plane);
        }
    }
    return m;
}

// The clone is finished before the old storage is let go, so a Mat may be cloned from itself.
void Mat::clone_from(const Mat& mat, Allocator* _allocator)
{
    *this = mat.clone(_allocator);
}

namespace {

// copies the elements of `src` in logical order (planes without padding)
// into dense memory at `dst`
void copy_dense(const Mat& src, unsigned char* dst)
{
    // Counted in bytes, while cstep counts elements and has to be multiplied by elemsize below.
    size_t plane = (size_t)src.w * src.h * src.d * src.elemsize;
    for (int q = 0; q < src.c; q++)
        memcpy(dst + plane * q, (const unsigned char*)src.data + src.cstep * q * src.elemsize, plane);
}

// copies dense memory into the planes of `dst`
void copy_into_planes(const unsigned char* src, Mat& dst)
{
    size_t plane = (size_t)dst.w * dst.h * dst.d * dst.elemsize;
    for (int q = 0; q < dst.c; q++)
        memcpy((unsigned char*)dst.data + dst.cstep * q * dst.elemsize, src + plane * q, plane);
}

bool is_dense(const Mat& m)
{
    // One- and two-dimensional Mats have a single plane, so no gap can fall between their
    // elements.
    return m.dims <= 2 || m.cstep == (size_t)m.w * m.h * m.d;
}

} // namespace

// The element count must match exactly, or the result is empty. Counts are in packed elements and
// elempack is carried over, so packed lanes are not split up.
Mat Mat::reshape(int _w, Allocator* _allocator) const
{
    if ((size_t)w * h * d * c != (size_t)_w)
        return Mat();

    // Sharing would put the padding between channels in the middle of the vector, so the planes
    // are closed up into new storage.
    if (!is_dense(*this))
    {
        Mat m;
        m.create(_w, elemsize, elempack, _allocator);
        if (m.empty())
            return m;
        copy_dense(*this, (unsigned char*)m.data);
        return m;
    }

    // The result shares storage with this Mat; a write through either shows in both.
    Mat m = *this;
    m.dims = 1;
    m.w = _w;
    m.h = 1;
    m.d = 1;
    m.c = 1;
    m.cstep = _w;
    return m;
}

Mat Mat::reshape(int _w, int _h, Allocator* _allocator) const
{
    if ((size_t)w * h * d * c != (size_t)_w * _h)
        return Mat();

    // Rows would otherwise run across the gaps between channels, as in the 1-D case.
    if (!is_dense(*this))
    {
        Mat m;
        m.create(_w, _h, elemsize, elempack, _allocator);
        if (m.empty())
            return m;
        copy_dense(*this, (unsigned char*)m.data);
        return m;
    }

    Mat m = *this;
    m.dims = 2;
    m.w = _w;
    m.h = _h;
    m.d = 1;
    m.c = 1;
    m.cstep = (size_t)_w * _h;
    return m;
}

namespace {

// reshape to 3-D/4-D: shares when every plane stays where it is, else copies
Mat reshape_planes(const Mat& src, int _w, int _h, int _d, int _c, int _dims, Allocator* _allocator)
{
    size_t plane = (size_t)_w * _h * _d;
    size_t new_cstep = cstep_for(plane, src.elemsize);

    // With equal totals and equal c the plane size is equal too, as when 4x3x2 per channel becomes
    // 4x6. Only a source with an unusual channel step fails the check below and goes on to a copy.
    if (src.dims >= 3 && src.c == _c)
    {
        // the planes stay; only their inner shape changes
        Mat m = src;
        m.dims = _dims;
        m.w = _w;
        m.h = _h;
        m.d = _d;
        m.c = _c;
        m.cstep = new_cstep;
        if (new_cstep == src.cstep)
            return m;
    }

    bool src_dense = is_dense(src);
    // Without gaps on either side the elements form one run, so the channel count may change
    // freely: 8x4x2 can be read as 4x4x4 if the new planes need no padding.
    if (src_dense && new_cstep == plane)
    {
        Mat m = src;
        m.dims = _dims;
        m.w = _w;
        m.h = _h;
        m.d = _d;
        m.c = _c;
        m.cstep = new_cstep;
        return m;
    }

    Mat m;
    if (_dims == 3)
        m.create(_w, _h, _c, src.elemsize, src.elempack, _allocator);
    else
        m.create(_w, _h, _d, _c, src.elemsize, src.elempack, _allocator);
    if (m.empty())
        return m;

    if (src_dense)
    {
        copy_into_planes((const unsigned char*)src.data, m);
    }
    else
    {
        // Old and new planes start at different places and both may have gaps, so the elements
        // pass through a dense buffer, at the price of a second copy.
        Mat flat;
        flat.create((int)((size_t)src.w * src.h * src.d * src.c), src.elemsize, src.elempack);
        if (flat.empty())
            return Mat();
        copy_dense(src, (unsigned char*)flat.data);
        copy_into_planes((const unsigned char*)flat.data, m);
    }
    return m;
}

} // namespace

Mat Mat::reshape(int _w, int _h, int _c, Allocator* _allocator) const
{
    if ((size_t)w * h * d * c != (size_t)_w * _h * _c)
        return Mat();
    // Depth 1 makes the 3-D case a special form of the 4-D one; the 3 keeps the result's dims
    // right.
    return reshape_planes(*this, _w, _h, 1, _c, 3, _allocator);
}

Mat Mat::reshape(int _w, int _h, int _d, int _c, Allocator* _allocator) const
{
    if ((size_t)w * h * d * c != (size_t)_w * _h * _d * _c)
        return Mat();
    return reshape_planes(*this, _w, _h, _d, _c, 4, _allocator);
}

// Works in place on unpacked 32-bit floats, so Mats sharing the storage see the change. Each array
// that is given needs c entries; with both null nothing changes.
void Mat::substract_mean_normalize(const float* mean_vals, const float* norm_vals)
{
    size_t size = (size_t)w * h * d;
    for (int q = 0; q < c; q++)
    {
        float* ptr = (float*)data + cstep * q;
        if (mean_vals && norm_vals)
        {
            const float scale = norm_vals[q];
            // (x - mean) * norm is expanded to x * norm - mean * norm to fit one fused
            // multiply-add: x 130, mean 120, norm 0.5 gives 65 - 60 = 5.
            const float bias = -mean_vals[q] * norm_vals[q];
            for (size_t i = 0; i < size; i++)
                ptr[i] = fmaf(ptr[i], scale, bias);
        }
        else if (mean_vals)
        {
            const float bias = -mean_vals[q];
            for (size_t i = 0; i < size; i++)
                ptr[i] = ptr[i] + bias;
        }
        else if (norm_vals)
        {
            const float scale = norm_vals[q];
            for (size_t i = 0; i < size; i++)
                ptr[i] = ptr[i] * scale;
        }
    }
}

unsigned short float32_to_float16(float value)
{
    // truncating conversion; values that would be fp16 subnormals become 0
    union
    {
        unsigned int u;
        float f;
    } tmp;
    tmp.f = value;

    unsigned short sign = (tmp.u & 0x80000000) >> 31;
    unsigned short exponent = (tmp.u & 0x7F800000) >> 23;
    unsigned int significand = tmp.u & 0x7FFFFF;

    unsigned short fp16;
    // Zero and 32-bit subnormals become zero with the sign kept.
    if (exponent == 0)
    {
        fp16 = (sign << 15) | (0x00 << 10) | 0x00;
    }
    else if (exponent == 0xFF)
    {
        // Infinity stays infinity; a NaN stays a NaN but loses its payload.
        fp16 = (sign << 15) | (0x1F << 10) | (significand ? 0x200 : 0x00);
    }
    else
    {
        // Moves the exponent from bias 127 to bias 15. 1.0 has 127 and gets 15, giving 0x3C00;
        // 65536 has 143 and gets 31, which is out of range and becomes infinity.
        short newexp = exponent + (-127 + 15);
        if (newexp >= 31)
            fp16 = (sign << 15) | (0x1F << 10) | 0x00;
        else if (newexp <= 0)
            fp16 = (sign << 15) | (0x00 << 10) | 0x00;
        else
            fp16 = (sign << 15) | (newexp << 10) | (significand >> 13);
    }
    return fp16;
}

float float16_to_float32(unsigned short value)
{
    unsigned int sign = (value & 0x8000) >> 15;
    unsigned int exponent = (value & 0x7c00) >> 10;
    unsigned int significand = value & 0x03FF;

    union
    {
        unsigned int u;
        float f;
    } tmp;
    if (exponent == 0)
    {
        if (significand == 0)
        {
            tmp.u = (sign << 31);
        }
        else
        {
            // subnormal: normalise the significand
            exponent = 0;
            // Each shift halves the scale until the top bit is set. The smallest value, 1, takes
            // nine shifts, so the exponent becomes 112 - 9 = 103, which is 2^-24.
            while ((significand & 0x200) == 0)
            {
                significand <<= 1;
                exponent++;
            }
            // One more shift moves the leading 1 out of the ten stored bits, where normal numbers
            // leave it implicit.
            significand <<= 1;
            significand &= 0x3FF;
            tmp.u = (sign << 31) | ((-exponent + (-15 + 127)) << 23) | (significand << 13);
        }
    }
    else if (exponent == 0x1F)
    {
        // Keeps the significand, so infinity (0) and NaN (not 0) stay apart.
        tmp.u = (sign << 31) | (0xFF << 23) | (significand << 13);
    }
    else
    {
        tmp.u = (sign << 31) | ((exponent + (-15 + 127)) << 23) | (significand << 13);
    }
    return tmp.f;
}

// Expands size half floats into a new 1-D float Mat; src must hold that many values, and a failed
// allocation returns an empty Mat.
Mat Mat::from_float16(const unsigned short* src, int size)
{
    Mat m(size);
    if (m.empty())
        return m;
    float* ptr = m;
    for (int i = 0; i < size; i++)
        ptr[i] = float16_to_float32(src[i]);
    return m;
}

// Regroups the outermost axis into elements of out_elempack lanes. There is no status: dst is
// empty after a failed allocation. src and dst must be different Mats when a conversion happens,
// as dst is recreated before src is read.
void convert_packing(const Mat& src, Mat& dst, int out_elempack, const Option& opt)
{
    int elempack = src.elempack;
    if (elempack == out_elempack)
    {
        dst = src;
        return;
    }

    size_t lane_size = src.elemsize / elempack;
    int outer = src.dims == 1 ? src.w * elempack : src.dims == 2 ? src.h * elempack : src.c * elempack;
    // An axis that does not divide evenly is handed on in its old packing, so callers must look at
    // dst.elempack. Three channels of 4 lanes make 12, which cannot be packed by 8 but can be
    // unpacked to 1.
    if (outer % out_elempack != 0)
    {
        dst = src;
        return;
    }
    int out_outer = outer / out_elempack;
    size_t out_elemsize = lane_size * out_elempack;

    Allocator* a = opt.blob_allocator;
    if (src.dims == 1)
    {
        // a 1-D packed tensor is a tensor of w groups of lanes
        dst.create(out_outer, out_elemsize, out_elempack, a);
        if (dst.empty())
            return;
        // The lanes of a vector are already in order, so only the grouping changes and the bytes
        // stay the same.
        memcpy(dst.data, src.data, (size_t)outer * lane_size);
        return;
    }

    // The number of packed elements per outer group: one row in 2-D, a whole channel without its
    // padding otherwise.
    size_t plane = src.dims == 2 ? (size_t)src.w : (size_t)src.w * src.h * src.d;
    if (src.dims == 2)
        dst.create(src.w, out_outer, out_elemsize, out_elempack, a);
    else if (src.dims == 3)
        dst.create(src.w, src.h, out_outer, out_elemsize, out_elempack, a);
    else
        dst.create(src.w, src.h, src.d, out_outer, out_elemsize, out_elempack, a);
    if (dst.empty())
        return;

    // logical channel C of src: stored group C/ep, lane C%ep
    size_t src_step = src.dims == 2 ? (size_t)src.w : src.cstep;
    size_t dst_step = dst.dims == 2 ? (size_t)dst.w : dst.cstep;
    for (int C = 0; C < outer; C++)
    {
        // Going from 4 lanes to 8, C = 6 is read from group 1, lane 2 and written to group 0, lane
        // 6.
        const unsigned char* sp = (const unsigned char*)src.data + ((C / elempack) * src_step * elempack + C % elempack) * lane_size;
        unsigned char* dp = (unsigned char*)dst.data + ((C / out_elempack) * dst_step * out_elempack + C % out_elempack) * lane_size;
        // Neighbouring values of one logical channel are a full packed element apart, so they are
        // copied lane by lane and not as a block.
        for (size_t i = 0; i < plane; i++)
            memcpy(dp + i * out_elempack * lane_size, sp + i * elempack * lane_size, lane_size);
    }
}

} // namespace ncnn
