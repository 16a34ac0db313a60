/*
 * Adds borders along width and height and, from 3-D on, along channels or depth. load_param runs
 * before load_model, which reads optional per-channel constants by the count found there. forward
 * sizes the output by rank and works plane by plane: source_index maps an output position back to
 * a source element or to the constant, pad_plane uses it for rows and columns, and fill_plane
 * writes planes that lie wholly in a constant border. make_constant_border reuses pad_plane as a
 * free function for constant borders.
 */
#include "padding.h"

#include <stdio.h>
#include <string.h>

#include "kernels/fp32_input.h"

namespace ncnn {

Padding::Padding()
{
    one_blob_only = true;
    support_inplace = false;
}

int Padding::load_param(const ParamDict& pd)
{
    top = pd.get(0, 0);
    bottom = pd.get(1, 0);
    left = pd.get(2, 0);
    right = pd.get(3, 0);
    type = pd.get(4, 0);
    value = pd.get(5, 0.f);
    per_channel_pad_data_size = pd.get(6, 0);
    front = pd.get(7, 0);
    behind = pd.get(8, 0);

    if (type < 0 || type > 2)
    {
        fprintf(stderr, "Padding unsupported type %d\n", type);
        return -1;
    }
    if (top < 0 || bottom < 0 || left < 0 || right < 0 || front < 0 || behind < 0)
    {
        fprintf(stderr, "Padding negative pads are not supported\n");
        return -1;
    }
    return 0;
}

int Padding::load_model(const ModelBin& mb)
{
    // A count of zero reads nothing from the model, and forward then uses value for every channel.
    if (per_channel_pad_data_size > 0)
    {
        per_channel_pad_data = mb.load(per_channel_pad_data_size, 1);
        if (per_channel_pad_data.empty())
            return -100;
    }
    return 0;
}

namespace {

// Index of the source element that output position `i` of a padded axis
// reads, for an axis of `n` elements with `before` pads in front; -1 means the
// constant. Reflect needs before, after < n, checked by the caller.
inline int source_index(int i, int before, int n, int type)
{
    int s = i - before;
    if (s >= 0 && s < n)
        return s;
    if (type == 0)
        return -1;
    // Replicate: positions before the axis read its first element, positions after it the last.
    if (type == 1)
        return s < 0 ? 0 : n - 1;
    // Reflect mirrors around the edge element without repeating it. With n 4, s of -2 and -1 read
    // elements 2 and 1, and s of 4 and 5 read 2 and 1.
    return s < 0 ? -s : 2 * n - 2 - s;
}

// One w*h plane into an outw*outh plane, rows contiguous in both.
void pad_plane(const float* src, int w, int h, float* dst, int top, int left, int right, int outh, int type, float v)
{
    const int outw = w + left + right;
    for (int y = 0; y < outh; y++)
    {
        float* out = dst + (size_t)outw * y;
        const int sy = source_index(y, top, h, type);
        // Only constant mode gets here, for a row above or below the source; the whole row is
        // constant, corners included.
        if (sy < 0)
        {
            for (int x = 0; x < outw; x++)
                out[x] = v;
            continue;
        }

        const float* row = src + (size_t)w * sy;
        // The constant is chosen before indexing because source_index would return -1 for type 0.
        // Only the side pads need the mapping, since the middle is a straight copy.
        for (int x = 0; x < left; x++)
            out[x] = type == 0 ? v : row[source_index(x, left, w, type)];
        memcpy(out + left, row, (size_t)w * sizeof(float));
        for (int x = left + w; x < outw; x++)
            out[x] = type == 0 ? v : row[source_index(x, left, w, type)];
    }
}

void fill_plane(float* dst, size_t n, float v)
{
    for (size_t i = 0; i < n; i++)
        dst[i] = v;
}

} // namespace

// Negative pads count as zero, and without any pads dst shares src. Otherwise dst must be a
// different Mat, because create replaces its storage before src is read. Elements are handled as
// 4-byte floats. Returns 0, or -100 when the allocation fails.
int make_constant_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, float value, Allocator* allocator, int num_threads)
{
    top = top > 0 ? top : 0;
    bottom = bottom > 0 ? bottom : 0;
    left = left > 0 ? left : 0;
    right = right > 0 ? right : 0;
    if (top == 0 && bottom == 0 && left == 0 && right == 0)
    {
        dst = src;
        return 0;
    }

    const int w = src.w;
    const int h = src.h;
    const int channels = src.c;
    const int outw = w + left + right;
    const int outh = h + top + bottom;
    if (src.dims == 3)
        dst.create(outw, outh, channels, 4u, allocator);
    else
        dst.create(outw, outh, 4u, allocator);
    if (dst.empty())
        return -100;

    #pragma omp parallel for num_threads(num_threads)
    for (int q = 0; q < channels; q++)
    {
        pad_plane((const float*)src.data + src.cstep * q, w, h, (float*)dst.data + dst.cstep * q, top, left, right, outh, 0, value);
    }
    return 0;
}

int Padding::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    // Comes before the fp32 check, so a layer without pads passes on any element type.
    if (top == 0 && bottom == 0 && left == 0 && right == 0 && front == 0 && behind == 0)
    {
        top_blob = bottom_blob;
        return 0;
    }

    if (check_fp32_input(bottom_blob, "Padding") != 0)
        return -1;

    const int dims = bottom_blob.dims;
    const int w = bottom_blob.w;
    const int h = bottom_blob.h;
    const int d = bottom_blob.d;
    const int channels = bottom_blob.c;

    // a 1-D tensor pads only along w; channels or depth only from 3-D on
    const int _top = dims >= 2 ? top : 0;
    const int _bottom = dims >= 2 ? bottom : 0;
    const int _front = dims >= 3 ? front : 0;
    const int _behind = dims >= 3 ? behind : 0;
    // front and behind extend the depth of a 4-D tensor but the channels of a 3-D one, so the
    // reflect limit is taken from that axis.
    const int deep = dims == 4 ? d : channels;

    // An axis of n elements can mirror at most n - 1 of them, so w 3 allows pads up to 2. Pads
    // that do not apply to this rank are already zero and cannot fail the test.
    if (type == 2 && (left >= w || right >= w || _top >= h || _bottom >= h || _front >= deep || _behind >= deep))
    {
        fprintf(stderr, "Padding reflect pads must be smaller than the padded axis\n");
        return -1;
    }

    const int outw = w + left + right;
    const int outh = h + _top + _bottom;

    if (dims == 1 || dims == 2)
    {
        if (dims == 1)
            top_blob.create(outw, 4u, opt.blob_allocator);
        else
            top_blob.create(outw, outh, 4u, opt.blob_allocator);
        if (top_blob.empty())
            return -100;
        // These ranks use the single value; per-channel constants are read only for 3-D and 4-D
        // input.
        pad_plane((const float*)bottom_blob.data, w, h, (float*)top_blob.data, _top, left, right, outh, type, value);
        return 0;
    }

    const size_t outplane = (size_t)outw * outh;

    if (dims == 3)
    {
        const int outc = channels + _front + _behind;
        // The constants are indexed by output channel, so added channels need entries too: 3
        // channels with front 1 and behind 1 need 5.
        if (per_channel_pad_data_size > 0 && per_channel_pad_data.w < outc)
        {
            fprintf(stderr, "Padding has %d per-channel values for %d channels\n", per_channel_pad_data.w, outc);
            return -1;
        }
        top_blob.create(outw, outh, outc, 4u, opt.blob_allocator);
        if (top_blob.empty())
            return -100;

        #pragma omp parallel for num_threads(opt.num_threads)
        for (int q = 0; q < outc; q++)
        {
            const float v = per_channel_pad_data_size > 0 ? ((const float*)per_channel_pad_data)[q] : value;
            float* out = (float*)top_blob.data + top_blob.cstep * q;
            const int sq = source_index(q, _front, channels, type);
            // A negative index occurs only in constant mode. In the other modes an added channel
            // is a padded copy of the source channel it maps to.
            if (sq < 0)
                fill_plane(out, outplane, v);
            else
                pad_plane((const float*)bottom_blob.data + bottom_blob.cstep * sq, w, h, out, _top, left, right, outh, type, v);
        }
        return 0;
    }

    if (dims != 4)
    {
        fprintf(stderr, "Padding input has %d dims\n", dims);
        return -1;
    }

    const int outd = d + _front + _behind;
    // The channel count does not change here, as the pads go to the depth, so one constant per
    // input channel is enough.
    if (per_channel_pad_data_size > 0 && per_channel_pad_data.w < channels)
    {
        fprintf(stderr, "Padding has %d per-channel values for %d channels\n", per_channel_pad_data.w, channels);
        return -1;
    }
    top_blob.create(outw, outh, outd, channels, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    // Depth slices follow each other directly inside a channel, so they are w * h apart; cstep
    // separates only the channels.
    const size_t inplane = (size_t)w * h;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        const float v = per_channel_pad_data_size > 0 ? ((const float*)per_channel_pad_data)[q] : value;
        const float* src = (const float*)bottom_blob.data + bottom_blob.cstep * q;
        float* dst = (float*)top_blob.data + top_blob.cstep * q;
        for (int z = 0; z < outd; z++)
        {
            float* out = dst + outplane * z;
            const int sz = source_index(z, _front, d, type);
            if (sz < 0)
                fill_plane(out, outplane, v);
            else
                pad_plane(src + inplane * sz, w, h, out, _top, left, right, outh, type, v);
        }
    }
    return 0;
}

} // namespace ncnn
