// 8-bit interleaved pixels to and from planar float tensors, with channel
// reordering, alpha and gray conversions.
#include <algorithm>
#include <vector>

#include "mat.h"
#include "platform.h"

namespace ncnn {

namespace {

// Where a plane's values come from (or go to) within one pixel.
struct Lane
{
    enum Kind
    {
        Byte,   // the pixel's byte at `index`
        Opaque, // the constant 255
        Luma,   // (77R + 150G + 29B) >> 8 of the bytes at r, g, b
    };
    Kind kind;
    int index;
    int r, g, b;
};

const int kMaxLanes = 4;

struct Layout
{
    int bytes_per_pixel;
    int lanes;
    Lane lane[kMaxLanes];
};

// Byte positions of the colour components in a pixel of `format`; alpha is
// -1 when the format has none. Gray reports its one byte for R, G and B.
struct Components
{
    int r, g, b, a;
};

bool format_components(int format, Components& comp, int& bytes_per_pixel)
{
    switch (format)
    {
    case Mat::PIXEL_RGB:
        comp = {0, 1, 2, -1};
        bytes_per_pixel = 3;
        return true;
    case Mat::PIXEL_BGR:
        comp = {2, 1, 0, -1};
        bytes_per_pixel = 3;
        return true;
    case Mat::PIXEL_GRAY:
        comp = {0, 0, 0, -1};
        bytes_per_pixel = 1;
        return true;
    case Mat::PIXEL_RGBA:
        comp = {0, 1, 2, 3};
        bytes_per_pixel = 4;
        return true;
    case Mat::PIXEL_BGRA:
        comp = {2, 1, 0, 3};
        bytes_per_pixel = 4;
        return true;
    default:
        return false;
    }
}

Lane byte_lane(int index)
{
    Lane l = {Lane::Byte, index, 0, 0, 0};
    return l;
}

Lane alpha_lane(const Components& from)
{
    if (from.a < 0)
    {
        Lane l = {Lane::Opaque, 0, 0, 0, 0};
        return l;
    }
    return byte_lane(from.a);
}

// The lanes of pixels in format `to`, read from bytes laid out as `from`.
void conversion_lanes(const Components& from, int to, Layout& layout)
{
    if (to == Mat::PIXEL_GRAY)
    {
        layout.lanes = 1;
        Lane l = {Lane::Luma, 0, from.r, from.g, from.b};
        layout.lane[0] = l;
        return;
    }

    const bool bgr = to == Mat::PIXEL_BGR || to == Mat::PIXEL_BGRA;
    layout.lanes = 3;
    layout.lane[0] = byte_lane(bgr ? from.b : from.r);
    layout.lane[1] = byte_lane(from.g);
    layout.lane[2] = byte_lane(bgr ? from.r : from.b);
    if (to == Mat::PIXEL_RGBA || to == Mat::PIXEL_BGRA)
    {
        layout.lanes = 4;
        layout.lane[3] = alpha_lane(from);
    }
}

// A format without conversion: byte k of a pixel is lane k, in its own order.
// Logs and returns false for an unknown format.
bool plain_layout(int format, int type, Layout& layout)
{
    Components comp;
    if (!format_components(format, comp, layout.bytes_per_pixel))
    {
        NCNN_LOGE("unknown convert type %d", type);
        return false;
    }
    layout.lanes = layout.bytes_per_pixel;
    for (int k = 0; k < layout.lanes; k++)
        layout.lane[k] = byte_lane(k);
    return true;
}

// Tensor planes for a pixel type: plane q takes layout.lane[q] of each
// source pixel. Logs and returns false for types that have no meaning.
bool from_pixels_layout(int type, Layout& layout)
{
    const int from = type & Mat::PIXEL_FORMAT_MASK;
    const int to = (int)(((unsigned int)type & Mat::PIXEL_CONVERT_MASK) >> Mat::PIXEL_CONVERT_SHIFT);

    if (to == 0)
        return plain_layout(from, type, layout);

    Components comp;
    Components target;
    int target_bytes;
    if (from == to || !format_components(from, comp, layout.bytes_per_pixel) || !format_components(to, target, target_bytes))
    {
        NCNN_LOGE("unimplemented convert type %d", type);
        return false;
    }
    conversion_lanes(comp, to, layout);
    return true;
}

bool to_pixels_supported(int type)
{
    switch (type)
    {
    case Mat::PIXEL_RGB2BGR:
    case Mat::PIXEL_BGR2RGB:
    case Mat::PIXEL_RGB2RGBA:
    case Mat::PIXEL_BGR2BGRA:
    case Mat::PIXEL_BGR2RGBA:
    case Mat::PIXEL_RGB2BGRA:
    case Mat::PIXEL_GRAY2RGBA:
    case Mat::PIXEL_GRAY2BGRA:
    case Mat::PIXEL_RGBA2BGRA:
    case Mat::PIXEL_BGRA2RGBA:
        return true;
    default:
        return false;
    }
}

// Bytes of a pixel in the target format: byte k takes layout.lane[k], whose
// index names a tensor plane. Logs and returns false for unsupported types.
bool to_pixels_layout(int type, Layout& layout, int& planes)
{
    const int from = type & Mat::PIXEL_FORMAT_MASK;
    const int to = (int)(((unsigned int)type & Mat::PIXEL_CONVERT_MASK) >> Mat::PIXEL_CONVERT_SHIFT);

    if (to == 0)
    {
        if (!plain_layout(from, type, layout))
            return false;
        planes = layout.lanes;
        return true;
    }

    Components comp;
    Components target;
    if (!to_pixels_supported(type) || !format_components(from, comp, planes) || !format_components(to, target, layout.bytes_per_pixel))
    {
        NCNN_LOGE("unimplemented convert type %d", type);
        return false;
    }
    // the planes are the source format's components in its own order
    conversion_lanes(comp, to, layout);
    return true;
}

unsigned char float_to_byte(float v)
{
    // truncate toward zero, then clamp; tested in float so that huge values
    // and NaN stay defined
    if (!(v > 0.f))
        return 0;
    if (v >= 255.f)
        return 255;
    return (unsigned char)(int)v;
}

} // namespace

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, Allocator* allocator)
{
    Layout layout;
    if (!from_pixels_layout(type, layout))
        return Mat();
    return from_pixels(pixels, type, w, h, w * layout.bytes_per_pixel, allocator);
}

Mat Mat::from_pixels(const unsigned char* pixels, int type, int w, int h, int stride, Allocator* allocator)
{
    Layout layout;
    if (!from_pixels_layout(type, layout))
        return Mat();
    if (w <= 0 || h <= 0)
        return Mat();

    Mat m(w, h, layout.lanes, 4u, allocator);
    if (m.empty())
        return m;

    const int bpp = layout.bytes_per_pixel;
    for (int q = 0; q < layout.lanes; q++)
    {
        const Lane& lane = layout.lane[q];
        float* out = (float*)m.data + m.cstep * q;
        for (int y = 0; y < h; y++)
        {
            const unsigned char* p = pixels + (size_t)stride * y;
            switch (lane.kind)
            {
            case Lane::Byte:
                for (int x = 0; x < w; x++)
                    out[x] = p[x * bpp + lane.index];
                break;
            case Lane::Opaque:
                std::fill(out, out + w, 255.f);
                break;
            case Lane::Luma:
                for (int x = 0; x < w; x++)
                {
                    const unsigned char* px = p + x * bpp;
                    out[x] = (float)((px[lane.r] * 77 + px[lane.g] * 150 + px[lane.b] * 29) >> 8);
                }
                break;
            }
            out += w;
        }
    }
    return m;
}

Mat Mat::from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int target_width, int target_height, Allocator* allocator)
{
    Layout layout;
    if (!from_pixels_layout(type, layout))
        return Mat();
    return from_pixels_resize(pixels, type, w, h, w * layout.bytes_per_pixel, target_width, target_height, allocator);
}

Mat Mat::from_pixels_resize(const unsigned char* pixels, int type, int w, int h, int stride, int target_width, int target_height, Allocator* allocator)
{
    if (w == target_width && h == target_height)
        return from_pixels(pixels, type, w, h, stride, allocator);

    Layout layout;
    if (!from_pixels_layout(type, layout))
        return Mat();
    if (w <= 0 || h <= 0 || target_width <= 0 || target_height <= 0)
        return Mat();

    // resize in the source format, then convert
    const int bpp = layout.bytes_per_pixel;
    std::vector<unsigned char> resized((size_t)target_width * target_height * bpp);
    const int target_stride = target_width * bpp;
    if (bpp == 1)
        resize_bilinear_c1(pixels, w, h, stride, resized.data(), target_width, target_height, target_stride);
    else if (bpp == 3)
        resize_bilinear_c3(pixels, w, h, stride, resized.data(), target_width, target_height, target_stride);
    else
        resize_bilinear_c4(pixels, w, h, stride, resized.data(), target_width, target_height, target_stride);

    return from_pixels(resized.data(), type, target_width, target_height, target_stride, allocator);
}

void Mat::to_pixels(unsigned char* pixels, int type) const
{
    Layout layout;
    int planes = 0;
    if (!to_pixels_layout(type, layout, planes))
        return;
    to_pixels(pixels, type, w * layout.bytes_per_pixel);
}

void Mat::to_pixels(unsigned char* pixels, int type, int stride) const
{
    Layout layout;
    int planes = 0;
    if (!to_pixels_layout(type, layout, planes))
        return;
    if (empty() || elemsize != 4 || elempack != 1)
        return;
    if (c < planes)
    {
        // reading the missing planes would run past the tensor
        NCNN_LOGE("to_pixels type %d needs %d channels, got %d", type, planes, c);
        return;
    }

    const int bpp = layout.bytes_per_pixel;
    for (int k = 0; k < layout.lanes; k++)
    {
        const Lane& lane = layout.lane[k];
        const float* in = (const float*)data + cstep * lane.index;
        for (int y = 0; y < h; y++)
        {
            unsigned char* p = pixels + (size_t)stride * y + k;
            if (lane.kind == Lane::Opaque)
            {
                for (int x = 0; x < w; x++)
                    p[x * bpp] = 255;
            }
            else
            {
                for (int x = 0; x < w; x++)
                    p[x * bpp] = float_to_byte(in[x]);
                in += w;
            }
        }
    }
}

} // namespace ncnn
