// The tensor: reference-counted storage of up to four dimensions, channels
// stored as planes one channel step (cstep) apart.
#ifndef NCNN_MAT_H
#define NCNN_MAT_H

#include <stddef.h>
#include <string.h>

#include "allocator.h"
#include "option.h"

namespace ncnn {

// Copies share one data block and its counter, and the last holder to release it frees the block
// through the allocator it came with. Views and tensors over outside memory carry no counter, so
// whoever owns that memory must outlive them. Rows lie w elements apart and depth slices w*h
// apart, while channels lie cstep apart and may have padding between them, so code that walks a
// whole tensor should go channel by channel. Pixel import fills such planes with floats and export
// reads them back, both driven by the same packed type codes.
class Mat
{
public:
    Mat();
    // allocating forms, element size in bytes
    Mat(int w, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    // packed forms
    Mat(int w, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(const Mat& m);
    // over storage the tensor does not own: no reference is held
    Mat(int w, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int c, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, void* data, size_t elemsize = 4u, Allocator* allocator = 0);
    Mat(int w, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int c, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    Mat(int w, int h, int d, int c, void* data, size_t elemsize, int elempack, Allocator* allocator = 0);
    ~Mat();

    Mat& operator=(const Mat& m);

    // writes every element, channel padding included
    void fill(float v);
    void fill(int v);
    template<typename T>
    void fill(T v);

    Mat clone(Allocator* allocator = 0) const;
    void clone_from(const Mat& mat, Allocator* allocator = 0);

    // same elements under another shape; copies when the channel step changes
    Mat reshape(int w, Allocator* allocator = 0) const;
    Mat reshape(int w, int h, Allocator* allocator = 0) const;
    Mat reshape(int w, int h, int c, Allocator* allocator = 0) const;
    Mat reshape(int w, int h, int d, int c, Allocator* allocator = 0) const;

    void create(int w, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, int h, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, int h, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, int h, int d, int c, size_t elemsize = 4u, Allocator* allocator = 0);
    void create(int w, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create(int w, int h, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create(int w, int h, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create(int w, int h, int d, int c, size_t elemsize, int elempack, Allocator* allocator = 0);
    void create_like(const Mat& m, Allocator* allocator = 0);

    void addref();
    void release();

    bool empty() const;
    size_t total() const;
    int elembits() const;
    // a data-less tensor of the unpacked shape
    Mat shape() const;

    // views: no copy, no reference
    Mat channel(int c);
    const Mat channel(int c) const;
    Mat depth(int z);
    const Mat depth(int z) const;
    float* row(int y);
    const float* row(int y) const;
    template<typename T>
    T* row(int y);
    template<typename T>
    const T* row(int y) const;
    Mat channel_range(int c, int channels);
    const Mat channel_range(int c, int channels) const;
    Mat depth_range(int z, int depths);
    const Mat depth_range(int z, int depths) const;
    Mat row_range(int y, int rows);
    const Mat row_range(int y, int rows) const;
    Mat range(int x, int n);
    const Mat range(int x, int n) const;

    template<typename T>
    operator T*();
    template<typename T>
    operator const T*() const;

    float& operator[](size_t i);
    const float& operator[](size_t i) const;

    // A type code holds the source format in its low 16 bits and the target format in its high 16.
    // Format numbers start at 1, so a zero high half can mean that no conversion is wanted.
    enum PixelType
    {
        PIXEL_CONVERT_SHIFT = 16,
        PIXEL_FORMAT_MASK = 0x0000ffff,
        // Does not fit a signed 32-bit int, which is why the layout code casts the type to
        // unsigned before masking and shifting it.
        PIXEL_CONVERT_MASK = 0xffff0000,

        PIXEL_RGB = 1,
        PIXEL_BGR = 2,
        PIXEL_GRAY = 3,
        PIXEL_RGBA = 4,
        PIXEL_BGRA = 5,

        // Worked value: 1 | (2 << 16) = 131073; masking gives back 1 as the source and shifting
        // gives 2 as the target.
        PIXEL_RGB2BGR = PIXEL_RGB | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
        // Gray is (77R + 150G + 29B) >> 8. The weights add up to 256, so white stays 255; R=100,
        // G=200, B=50 gives 39150 >> 8 = 152.
        PIXEL_RGB2GRAY = PIXEL_RGB | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
        // The source has no alpha, so the fourth lane is filled with the constant 255.
        PIXEL_RGB2RGBA = PIXEL_RGB | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
        PIXEL_RGB2BGRA = PIXEL_RGB | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

        PIXEL_BGR2RGB = PIXEL_BGR | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
        PIXEL_BGR2GRAY = PIXEL_BGR | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
        PIXEL_BGR2RGBA = PIXEL_BGR | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
        PIXEL_BGR2BGRA = PIXEL_BGR | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

        // The single gray value is repeated in all three colour planes. from_pixels accepts this
        // code, to_pixels does not.
        PIXEL_GRAY2RGB = PIXEL_GRAY | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
        PIXEL_GRAY2BGR = PIXEL_GRAY | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
        PIXEL_GRAY2RGBA = PIXEL_GRAY | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
        PIXEL_GRAY2BGRA = PIXEL_GRAY | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

        PIXEL_RGBA2RGB = PIXEL_RGBA | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
        PIXEL_RGBA2BGR = PIXEL_RGBA | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
        PIXEL_RGBA2GRAY = PIXEL_RGBA | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
        PIXEL_RGBA2BGRA = PIXEL_RGBA | (PIXEL_BGRA << PIXEL_CONVERT_SHIFT),

        PIXEL_BGRA2RGB = PIXEL_BGRA | (PIXEL_RGB << PIXEL_CONVERT_SHIFT),
        PIXEL_BGRA2BGR = PIXEL_BGRA | (PIXEL_BGR << PIXEL_CONVERT_SHIFT),
        PIXEL_BGRA2GRAY = PIXEL_BGRA | (PIXEL_GRAY << PIXEL_CONVERT_SHIFT),
        PIXEL_BGRA2RGBA = PIXEL_BGRA | (PIXEL_RGBA << PIXEL_CONVERT_SHIFT),
    };

    // 8-bit pixels to a 3-D float tensor of byte values, channels in the
    // target order; the resize forms use a fixed-point bilinear filter
    static Mat from_pixels(const unsigned char* pixels, int type, int w, int h, Allocator* allocator = 0);
    // stride is the distance in bytes between row starts; the form without it assumes w times the
    // bytes per pixel, so 30 for ten RGB pixels. An unknown type, a conversion to the same format,
    // or a non-positive size returns an empty tensor.
    static Mat from_pixels(const unsigned char* pixels, int type, int w, int h, int stride, Allocator* allocator = 0);
    static Mat from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int target_width, int target_height, Allocator* allocator = 0);
    // Equal source and target sizes skip the filter and convert directly. Otherwise the pixels are
    // resized in their source format into a tightly packed temporary and converted afterwards, so
    // gray is computed from interpolated colours.
    static Mat from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int target_width, int target_height, Allocator* allocator = 0);
    // Supports fewer conversions than from_pixels: those that produce gray, drop alpha, or expand
    // gray to three channels are refused, and the buffer is left untouched.
    void to_pixels(unsigned char* pixels, int type) const;
    // Needs 4-byte elements with elempack 1 and at least as many channels as the source format has
    // components; otherwise it returns without writing. Values are truncated and clamped, so 254.9
    // becomes 254, while -3 and NaN become 0. Bytes between the end of a row and the next stride
    // are not written.
    void to_pixels(unsigned char* pixels, int type, int stride) const;

    // x = (x - mean) * norm per channel; a null pointer skips that half
    void substract_mean_normalize(const float* mean_vals, const float* norm_vals);

    static Mat from_float16(const unsigned short* data, int size);

    // In a view this points inside another tensor's block, so it need not be an address that can
    // be freed.
    void* data;
    // null for views and external storage
    int* refcount;
    // bytes per element, packed elements included
    size_t elemsize;
    // Number of scalars packed in one element: elemsize 16 with elempack 4 means four 32-bit
    // lanes.
    int elempack;
    // Null selects ncnn::fastFree. Views carry the pointer too but never free through it, and
    // release() leaves it set.
    Allocator* allocator;
    int dims;
    int w;
    int h;
    int d;
    int c;
    // elements from one channel plane to the next
    size_t cstep;
};

// fp16 <-> fp32, bit exact in the direction that widens
unsigned short float32_to_float16(float value);
float float16_to_float32(unsigned short value);

// 8-bit fixed-point bilinear resize of interleaved pixels
void resize_bilinear_c1(const unsigned char* src, int srcw, int srch, unsigned char* dst, int w, int h);
void resize_bilinear_c3(const unsigned char* src, int srcw, int srch, unsigned char* dst, int w, int h);
void resize_bilinear_c4(const unsigned char* src, int srcw, int srch, unsigned char* dst, int w, int h);
// Both strides are in bytes, not pixels.
void resize_bilinear_c1(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride);
void resize_bilinear_c3(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride);
void resize_bilinear_c4(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride);

// repacks channels (or rows, or columns) into groups of elempack lanes
void convert_packing(const Mat& src, Mat& dst, int elempack, const Option& opt = Option());

// the channel step for a plane of `plane_elems` elements
static inline size_t cstep_for(size_t plane_elems, size_t elemsize)
{
    // Rounds the plane up to a multiple of 16 bytes: 25 floats take 100 bytes, padded to 112,
    // giving a step of 28. The division truncates, so an elemsize that does not divide the padded
    // size yields a smaller step, though never below plane_elems. A zero elemsize returns 0
    // instead of dividing by it.
    return elemsize == 0 ? 0 : alignSize(plane_elems * elemsize, 16) / elemsize;
}

inline Mat::Mat()
    : data(0), refcount(0), elemsize(0), elempack(0), allocator(0), dims(0), w(0), h(0), d(0), c(0), cstep(0)
{
}

inline Mat::Mat(const Mat& m)
    : data(m.data), refcount(m.refcount), elemsize(m.elemsize), elempack(m.elempack), allocator(m.allocator), dims(m.dims), w(m.w), h(m.h), d(m.d), c(m.c), cstep(m.cstep)
{
    // The counter pointer was copied above, so this raises the count shared with m. Copying a view
    // leaves it null and simply makes another view.
    addref();
}

inline Mat::~Mat()
{
    release();
}

inline Mat& Mat::operator=(const Mat& m)
{
    // Without this check, release() would clear the very fields that are copied afterwards, and
    // the data would be lost.
    if (this == &m)
        return *this;

    // m's reference is taken before the old one is dropped, so a block shared by both tensors
    // keeps a nonzero count throughout.
    if (m.refcount)
        NCNN_XADD(m.refcount, 1);

    release();

    data = m.data;
    refcount = m.refcount;
    elemsize = m.elemsize;
    elempack = m.elempack;
    allocator = m.allocator;
    dims = m.dims;
    w = m.w;
    h = m.h;
    d = m.d;
    c = m.c;
    cstep = m.cstep;
    return *this;
}

inline void Mat::addref()
{
    if (refcount)
        NCNN_XADD(refcount, 1);
}

inline void Mat::release()
{
    // NCNN_XADD returns the value before the addition, so 1 means this was the last reference. The
    // decrement and the test are one atomic step, which lets just one holder free the block.
    if (refcount && NCNN_XADD(refcount, -1) == 1)
    {
        if (allocator)
            allocator->fastFree(data);
        else
            ncnn::fastFree(data);
    }

    // Cleared even when nothing was freed, so the tensor then reports empty() and a second
    // release() does nothing.
    data = 0;
    refcount = 0;
    elemsize = 0;
    elempack = 0;
    dims = 0;
    w = 0;
    h = 0;
    d = 0;
    c = 0;
    cstep = 0;
}

inline bool Mat::empty() const
{
    // A tensor that carries only a shape, without data, also counts as empty.
    return data == 0 || total() == 0;
}

inline size_t Mat::total() const
{
    // Counts padding: with w=5, h=5, c=3 and cstep 28 this is 84, not 75.
    return cstep * c;
}

inline int Mat::elembits() const
{
    // Bits per lane: 16 bytes with elempack 4 gives 128 / 4 = 32. A default or released tensor has
    // elempack 0 and returns 0 rather than dividing by zero.
    return elempack ? (int)(elemsize * 8) / elempack : 0;
}

inline void Mat::fill(float v)
{
    // The explicit template argument matters: a plain fill(v) would pick this overload again and
    // recurse forever.
    fill<float>(v);
}

inline void Mat::fill(int v)
{
    fill<int>(v);
}

template<typename T>
inline void Mat::fill(T v)
{
    // Counts scalars of type T, not elements: 84 elements of 16 bytes hold 336 floats, so every
    // lane is written.
    size_t n = total() * elemsize / sizeof(T);
    T* p = (T*)data;
    for (size_t i = 0; i < n; i++)
        p[i] = v;
}

inline Mat Mat::channel(int _c)
{
    // Passes d as the channel count, so a channel of a 4-D tensor becomes a 3-D view whose
    // channels are its depth slices. The index is not range-checked.
    Mat m(w, h, d, (unsigned char*)data + cstep * _c * elemsize, elemsize, elempack, allocator);
    m.dims = dims - 1;
    // Depth slices have no padding between them, so the step must be exactly w*h. For 5x5 float
    // slices an aligned step of 28 instead of 25 would misplace every slice after the first.
    if (dims == 4)
        m.cstep = (size_t)w * h;
    return m;
}

inline const Mat Mat::channel(int _c) const
{
    Mat m(w, h, d, (unsigned char*)data + cstep * _c * elemsize, elemsize, elempack, allocator);
    m.dims = dims - 1;
    if (dims == 4)
        m.cstep = (size_t)w * h;
    return m;
}

inline Mat Mat::depth(int z)
{
    // The offset ignores cstep and so stays within the first channel; use channel(q).depth(z) to
    // reach the others.
    return Mat(w, h, (unsigned char*)data + (size_t)w * h * z * elemsize, elemsize, elempack, allocator);
}

inline const Mat Mat::depth(int z) const
{
    return Mat(w, h, (unsigned char*)data + (size_t)w * h * z * elemsize, elemsize, elempack, allocator);
}

inline float* Mat::row(int y)
{
    // Scales by elemsize, so y counts rows of packed elements: w=10 and elemsize 16 put row 2 at
    // byte 320. Like depth(), it does not step over channel padding, so take channel(q) first.
    return (float*)((unsigned char*)data + (size_t)w * y * elemsize);
}

inline const float* Mat::row(int y) const
{
    return (const float*)((unsigned char*)data + (size_t)w * y * elemsize);
}

template<typename T>
inline T* Mat::row(int y)
{
    // T changes only the returned pointer type; the row offset still comes from elemsize, so T may
    // be the type of a single lane.
    return (T*)((unsigned char*)data + (size_t)w * y * elemsize);
}

template<typename T>
inline const T* Mat::row(int y) const
{
    return (const T*)((unsigned char*)data + (size_t)w * y * elemsize);
}

inline Mat Mat::channel_range(int _c, int channels)
{
    // The view's cstep is left as the constructor sets it, not copied from this tensor, so the two
    // must agree for channels after the first.
    Mat m(w, h, d, channels, (unsigned char*)data + cstep * _c * elemsize, elemsize, elempack, allocator);
    // Restores the original rank, since the constructor used here is the four-dimensional one and
    // a 3-D tensor should give a 3-D range.
    m.dims = dims;
    return m;
}

inline const Mat Mat::channel_range(int _c, int channels) const
{
    Mat m(w, h, d, channels, (unsigned char*)data + cstep * _c * elemsize, elemsize, elempack, allocator);
    m.dims = dims;
    return m;
}

inline Mat Mat::depth_range(int z, int depths)
{
    Mat m(w, h, depths, (unsigned char*)data + (size_t)w * h * z * elemsize, elemsize, elempack, allocator);
    // The selected slices become the view's channels and, being contiguous, need an unpadded step,
    // as in channel().
    m.cstep = (size_t)w * h;
    return m;
}

inline const Mat Mat::depth_range(int z, int depths) const
{
    Mat m(w, h, depths, (unsigned char*)data + (size_t)w * h * z * elemsize, elemsize, elempack, allocator);
    m.cstep = (size_t)w * h;
    return m;
}

inline Mat Mat::row_range(int y, int rows)
{
    Mat m(w, rows, (unsigned char*)data + (size_t)w * y * elemsize, elemsize, elempack, allocator);
    // An exact step keeps total() at w*rows, so fill() on the view stops at its last row instead
    // of running into the rows after it.
    m.cstep = (size_t)w * rows;
    return m;
}

inline const Mat Mat::row_range(int y, int rows) const
{
    Mat m(w, rows, (unsigned char*)data + (size_t)w * y * elemsize, elemsize, elempack, allocator);
    m.cstep = (size_t)w * rows;
    return m;
}

inline Mat Mat::range(int x, int n)
{
    // x and n count elements from the start of data, whatever the rank, with no bounds check.
    Mat m(n, (unsigned char*)data + x * elemsize, elemsize, elempack, allocator);
    m.cstep = n;
    return m;
}

inline const Mat Mat::range(int x, int n) const
{
    Mat m(n, (unsigned char*)data + x * elemsize, elemsize, elempack, allocator);
    m.cstep = n;
    return m;
}

template<typename T>
inline Mat::operator T*()
{
    return (T*)data;
}

template<typename T>
inline Mat::operator const T*() const
{
    return (const T*)data;
}

inline float& Mat::operator[](size_t i)
{
    // Indexes floats from the start of data without regard to elemsize. With 16-byte elements of
    // four floats, index 6 is lane 2 of element 1, and channel padding takes up indices as well.
    return ((float*)data)[i];
}

inline const float& Mat::operator[](size_t i) const
{
    return ((const float*)data)[i];
}

} // namespace ncnn

#endif // NCNN_MAT_H
