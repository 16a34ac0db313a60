/*
 * Cuts a w/h/d/c box out of an fp32 tensor. load_param reads the box settings and decides through
 * one_blob_only whether the size comes from parameters or from a second input. Both forward
 * overloads check their inputs, let the matching resolve_roi turn the settings into a Roi, and
 * pass it to the shared crop. resolve_roi does not test that the box lies inside the input; crop
 * does that before it copies. Slots the input lacks keep the offset 0 and full size set by
 * full_roi, so the same loops serve 1-D to 4-D tensors.
 */
#include "crop.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace ncnn {

namespace {

// These values index Roi::offset, Roi::size and the local offset and size arrays below, which are
// written in the order w, h, d, c; changing a value means reordering them too.
enum
{
    AXIS_W = 0,
    AXIS_H = 1,
    AXIS_D = 2,
    AXIS_C = 3
};

// numpy axis (outermost first, as Concat numbers them) to the w, h, d, c slot
int axis_slot(int dims, int axis)
{
    // Row dims - 1, column axis: axis 1 is height in a 3-D tensor but depth in a 4-D one. The -1
    // cells are never returned, because axis >= dims is refused first.
    static const int slots[4][4] = {
        {AXIS_W, -1, -1, -1},
        {AXIS_H, AXIS_W, -1, -1},
        {AXIS_C, AXIS_H, AXIS_W, -1},
        {AXIS_C, AXIS_D, AXIS_H, AXIS_W},
    };
    if (axis < 0 || axis >= dims)
        return -1;
    return slots[dims - 1][axis];
}

// which of w, h, d, c a tensor of `dims` has
bool has_axis(int dims, int slot)
{
    if (slot == AXIS_W)
        return true;
    if (slot == AXIS_H)
        return dims >= 2;
    if (slot == AXIS_D)
        return dims == 4;
    return dims >= 3;
}

void full_roi(const Mat& m, Crop::Roi& roi)
{
    const int sizes[4] = {m.w, m.h, m.d, m.c};
    for (int i = 0; i < 4; i++)
    {
        roi.offset[i] = 0;
        roi.size[i] = sizes[i];
    }
}

} // namespace

Crop::Crop()
{
    one_blob_only = true;
    support_inplace = false;
}

int Crop::load_param(const ParamDict& pd)
{
    woffset = pd.get(0, 0);
    hoffset = pd.get(1, 0);
    doffset = pd.get(13, 0);
    coffset = pd.get(2, 0);
    outw = pd.get(3, 0);
    outh = pd.get(4, 0);
    outd = pd.get(14, 0);
    outc = pd.get(5, 0);
    woffset2 = pd.get(6, 0);
    hoffset2 = pd.get(7, 0);
    doffset2 = pd.get(15, 0);
    coffset2 = pd.get(8, 0);
    starts = pd.get(9, Mat());
    ends = pd.get(10, Mat());
    axes = pd.get(11, Mat());

    if (!pd.get(19, std::string()).empty() || !pd.get(20, std::string()).empty() || !pd.get(21, std::string()).empty())
    {
        fprintf(stderr, "Crop starts/ends/axes expressions are not supported\n");
        return -1;
    }

    const bool numpy_style = !starts.empty() && !ends.empty();
    // nothing that sizes the box: it comes from a second input
    const bool reference = outw == 0 && outh == 0 && outd == 0 && outc == 0
                           && woffset2 == 0 && hoffset2 == 0 && doffset2 == 0 && coffset2 == 0 && !numpy_style;
    // An out size of -233 already counts as a size, so outw = -233 alone keeps the one-input form,
    // while woffset = 2 alone makes the layer expect a reference.
    one_blob_only = !reference;
    return 0;
}

int Crop::resolve_roi(const Mat& bottom_blob, Roi& roi) const
{
    const int dims = bottom_blob.dims;
    full_roi(bottom_blob, roi);

    if (!starts.empty() && !ends.empty())
    {
        // Without axes, entry i belongs to axis i and each input dimension needs a start and an
        // end; surplus entries are ignored.
        const int num_axis = axes.empty() ? dims : axes.w;
        if (num_axis > dims || starts.w < num_axis || ends.w < num_axis)
        {
            fprintf(stderr, "Crop has %d starts and %d ends for %d axes of a %d-D input\n", starts.w, ends.w, num_axis, dims);
            return -1;
        }
        const int* starts_ptr = starts;
        const int* ends_ptr = ends;
        const int* axes_ptr = axes;
        for (int i = 0; i < num_axis; i++)
        {
            // An axis of -1 in a 3-D input becomes 2, the width; one that is still negative after
            // this gets slot -1 and is refused.
            int axis = axes.empty() ? i : axes_ptr[i];
            if (axis < 0)
                axis += dims;
            const int slot = axis_slot(dims, axis);
            if (slot < 0)
            {
                fprintf(stderr, "Crop axis %d is out of range for a %d-D input\n", axes_ptr[i], dims);
                return -1;
            }
            const int n = roi.size[slot];
            int start = starts_ptr[i];
            int end = ends_ptr[i];
            if (start == -233)
                start = 0;
            if (end == -233)
                end = n;
            // With n = 10, start -3 and end -1 give offset 7 and size min(10, 9) - 7 = 2. An end
            // of 0 counts as n, giving size 3, and an end above n is clipped. A start past the end
            // leaves a negative size, which crop rejects.
            roi.offset[slot] = start >= 0 ? start : n + start;
            roi.size[slot] = std::min(n, end > 0 ? end : n + end) - roi.offset[slot];
        }
        return 0;
    }

    const int offsets[4] = {woffset, hoffset, doffset, coffset};
    const int offsets2[4] = {woffset2, hoffset2, doffset2, coffset2};
    const int sizes[4] = {outw, outh, outd, outc};
    for (int slot = 0; slot < 4; slot++)
    {
        if (!has_axis(dims, slot))
            continue;
        roi.offset[slot] = offsets[slot];
        // With w = 10, woffset 2 and woffset2 1, 7 columns remain: outw 5 takes 5 of them, outw 20
        // or -233 takes all 7. An out size of 0 stays 0, and crop then yields no output.
        roi.size[slot] = roi.size[slot] - offsets[slot] - offsets2[slot];
        // -233 keeps all that remains
        if (sizes[slot] != -233)
            roi.size[slot] = std::min(sizes[slot], roi.size[slot]);
    }
    return 0;
}

int Crop::resolve_roi(const Mat& bottom_blob, const Mat& reference_blob, Roi& roi) const
{
    const int dims = bottom_blob.dims;
    full_roi(bottom_blob, roi);

    if (woffset == -233)
    {
        // the reference holds the offsets, then the sizes, as ints
        const int counts[4] = {4, 5, 6, 8};
        // forward has limited dims to 1..4, which keeps this index in range. The count tested next
        // is w * h * d, so the values must all lie in the reference's first channel.
        const int needed = counts[dims - 1];
        if (!reference_blob.data || reference_blob.elemsize != 4 || (size_t)reference_blob.w * reference_blob.h * reference_blob.d < (size_t)needed)
        {
            fprintf(stderr, "Crop reference needs %d int values for a %d-D input\n", needed, dims);
            return -1;
        }
        const int* p = reference_blob;
        // Up to 3-D the sizes start at p[3] whatever the rank, so lower ranks skip entries: for a
        // 2-D input, 2, 1, 0, 5, 4 means offsets 2 and 1, size 5x4, with p[2] ignored.
        if (dims == 1)
        {
            roi.offset[AXIS_W] = p[0];
            roi.size[AXIS_W] = p[3];
        }
        else if (dims == 2)
        {
            roi.offset[AXIS_W] = p[0];
            roi.offset[AXIS_H] = p[1];
            roi.size[AXIS_W] = p[3];
            roi.size[AXIS_H] = p[4];
        }
        else if (dims == 3)
        {
            roi.offset[AXIS_W] = p[0];
            roi.offset[AXIS_H] = p[1];
            roi.offset[AXIS_C] = p[2];
            roi.size[AXIS_W] = p[3];
            roi.size[AXIS_H] = p[4];
            roi.size[AXIS_C] = p[5];
        }
        else
        {
            for (int i = 0; i < 4; i++)
            {
                roi.offset[i] = p[i];
                roi.size[i] = p[4 + i];
            }
        }
        return 0;
    }

    // the reference's shape, its channels only when it has as many dims
    const int offsets[4] = {woffset, hoffset, doffset, coffset};
    // When the ranks differ, a 3-D or 4-D input keeps all its channels, so a positive coffset
    // pushes the box past the end and crop rejects it.
    const int sizes[4] = {reference_blob.w, reference_blob.h, reference_blob.d, reference_blob.dims == dims ? reference_blob.c : bottom_blob.c};
    for (int slot = 0; slot < 4; slot++)
    {
        if (!has_axis(dims, slot))
            continue;
        roi.offset[slot] = offsets[slot];
        roi.size[slot] = sizes[slot];
    }
    return 0;
}

int Crop::crop(const Mat& bottom_blob, const Roi& roi, Mat& top_blob, const Option& opt) const
{
    const int dims = bottom_blob.dims;
    const int full[4] = {bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c};
    for (int slot = 0; slot < 4; slot++)
    {
        // The copy loops below do no bounds test, so a box reaching outside the input is refused
        // here, before any output is made.
        if (roi.offset[slot] < 0 || roi.size[slot] < 0 || roi.offset[slot] + roi.size[slot] > full[slot])
        {
            fprintf(stderr, "Crop box (offsets %d %d %d %d, sizes %d %d %d %d) does not fit the input %d %d %d %d\n",
                    roi.offset[0], roi.offset[1], roi.offset[2], roi.offset[3], roi.size[0], roi.size[1], roi.size[2], roi.size[3],
                    full[0], full[1], full[2], full[3]);
            return -1;
        }
    }

    // Offsets need no test of their own: the check above leaves a full-size axis only offset 0.
    const bool same_plane = roi.size[AXIS_W] == full[AXIS_W] && roi.size[AXIS_H] == full[AXIS_H] && roi.size[AXIS_D] == full[AXIS_D];
    if (same_plane && roi.size[AXIS_C] == full[AXIS_C])
    {
        top_blob = bottom_blob;
        return 0;
    }
    // A channel count of 0 is left to the create path below, which reports -100.
    if (same_plane && roi.size[AXIS_C] > 0)
    {
        // whole channels: one copy of the range
        top_blob = bottom_blob.channel_range(roi.offset[AXIS_C], roi.size[AXIS_C]).clone(opt.blob_allocator);
        return top_blob.empty() ? -100 : 0;
    }

    const int w = roi.size[AXIS_W];
    const int h = roi.size[AXIS_H];
    const int d = roi.size[AXIS_D];
    const int c = roi.size[AXIS_C];
    if (dims == 1)
        top_blob.create(w, 4u, opt.blob_allocator);
    else if (dims == 2)
        top_blob.create(w, h, 4u, opt.blob_allocator);
    else if (dims == 3)
        top_blob.create(w, h, c, 4u, opt.blob_allocator);
    else
        top_blob.create(w, h, d, c, 4u, opt.blob_allocator);
    // a size of 0 gives no output, as in ncnn
    if (top_blob.empty())
        return -100;

    const size_t inw = bottom_blob.w;
    const size_t inplane = inw * bottom_blob.h;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < c; q++)
    {
        // cstep counts elements and can exceed w * h * d because ncnn pads channels, so each
        // channel start is computed anew. Inside a channel the rows are contiguous, which lets dst
        // simply advance by w.
        const float* src = (const float*)bottom_blob.data + bottom_blob.cstep * (q + roi.offset[AXIS_C]);
        float* dst = (float*)top_blob.data + top_blob.cstep * q;
        for (int z = 0; z < d; z++)
        {
            const float* splane = src + inplane * (z + roi.offset[AXIS_D]);
            for (int y = 0; y < h; y++)
            {
                memcpy(dst, splane + inw * (y + roi.offset[AXIS_H]) + roi.offset[AXIS_W], (size_t)w * sizeof(float));
                dst += w;
            }
        }
    }
    return 0;
}

static bool usable_input(const Mat& m)
{
    // elempack must be 1 because the copy loops address single floats; the dims range protects the
    // tables indexed by dims - 1.
    return !m.empty() && m.elemsize == 4 && m.elempack == 1 && m.dims >= 1 && m.dims <= 4;
}

int Crop::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (!usable_input(bottom_blob))
    {
        fprintf(stderr, "Crop input must be a non-empty fp32 tensor\n");
        return -1;
    }
    Roi roi;
    int ret = resolve_roi(bottom_blob, roi);
    if (ret != 0)
        return ret;
    return crop(bottom_blob, roi, top_blob, opt);
}

int Crop::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (bottom_blobs.size() < 2 || top_blobs.empty())
    {
        fprintf(stderr, "Crop without a size needs a reference input\n");
        return -1;
    }
    const Mat& bottom_blob = bottom_blobs[0];
    const Mat& reference_blob = bottom_blobs[1];
    // The reference's element type is not tested here, since often only its shape is read;
    // resolve_roi checks its data in the -233 form.
    if (!usable_input(bottom_blob) || reference_blob.dims < 1 || reference_blob.dims > 4)
    {
        fprintf(stderr, "Crop input must be a non-empty fp32 tensor\n");
        return -1;
    }
    Roi roi;
    int ret = resolve_roi(bottom_blob, reference_blob, roi);
    if (ret != 0)
        return ret;
    return crop(bottom_blob, roi, top_blobs[0], opt);
}

} // namespace ncnn
