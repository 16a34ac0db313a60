/*
 * Reorders tensor axes by filling the output row by row. load_param stores the order number;
 * forward looks up its axis string, turns each letter into the size and stride of an input axis,
 * then walks the output in memory order while the strides locate each source element. A 1-D input
 * or order 0 shares the input's data instead.
 */
#include "permute.h"

#include <stdio.h>
#include <string.h>

#include "kernels/fp32_input.h"

namespace ncnn {

namespace {

// for each order_type, the input axis that becomes output w, h, (d,) c
const char* const orders_2d[] = {"wh", "hw"};
const char* const orders_3d[] = {"whc", "hwc", "wch", "cwh", "hcw", "chw"};
const char* const orders_4d[] = {
    "whdc", "hwdc", "wdhc", "dwhc", "hdwc", "dhwc",
    "whcd", "hwcd", "wchd", "cwhd", "hcwd", "chwd",
    "wdch", "dwch", "wcdh", "cwdh", "dcwh", "cdwh",
    "hdcw", "dhcw", "hcdw", "chdw", "dchw", "cdhw",
};

// Null for a number or rank without a table entry, which forward reports as an error.
const char* order_name(int dims, int order_type)
{
    if (order_type < 0)
        return 0;
    if (dims == 2 && order_type < 2)
        return orders_2d[order_type];
    if (dims == 3 && order_type < 6)
        return orders_3d[order_type];
    if (dims == 4 && order_type < 24)
        return orders_4d[order_type];
    return 0;
}

struct Axis
{
    int size;
    // Counted in floats, not bytes; for channels it is cstep, which can exceed w * h * d because
    // of alignment padding.
    size_t stride;
};

Axis input_axis(const Mat& m, char name)
{
    switch (name)
    {
    case 'w': return {m.w, 1};
    case 'h': return {m.h, (size_t)m.w};
    case 'd': return {m.d, (size_t)m.w * m.h};
    default: return {m.c, m.cstep};
    }
}

} // namespace

Permute::Permute()
{
    one_blob_only = true;
}

int Permute::load_param(const ParamDict& pd)
{
    order_type = pd.get(0, 0);
    return 0;
}

int Permute::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_blob, "Permute") != 0)
        return -1;

    const int dims = bottom_blob.dims;
    if (dims == 1)
    {
        top_blob = bottom_blob;
        return 0;
    }

    const char* name = order_name(dims, order_type);
    if (!name)
    {
        fprintf(stderr, "Permute order_type %d not defined for a %d-D tensor\n", order_type, dims);
        return -1;
    }

    if (order_type == 0)
    {
        top_blob = bottom_blob;
        return 0;
    }

    // output w, h, d, c; absent axes are size 1 and never stepped
    Axis ax[4] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};
    // Order 3 on a 3-D input of w 4, h 5, c 3 is "cwh": output w is 3 with stride cstep, h is 4
    // with stride 1, c is 5 with stride 4.
    ax[0] = input_axis(bottom_blob, name[0]);
    ax[1] = input_axis(bottom_blob, name[1]);
    if (dims == 3)
    {
        // The third letter goes to slot 3, so outd stays 1 and the row arithmetic below holds for
        // each rank.
        ax[3] = input_axis(bottom_blob, name[2]);
    }
    else if (dims == 4)
    {
        ax[2] = input_axis(bottom_blob, name[2]);
        ax[3] = input_axis(bottom_blob, name[3]);
    }

    const int outw = ax[0].size;
    const int outh = ax[1].size;
    const int outd = ax[2].size;
    const int outc = ax[3].size;
    if (dims == 2)
        top_blob.create(outw, outh, 4u, opt.blob_allocator);
    else if (dims == 3)
        top_blob.create(outw, outh, outc, 4u, opt.blob_allocator);
    else
        top_blob.create(outw, outh, outd, outc, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    const float* src = (const float*)bottom_blob.data;
    const int rows = outc * outd * outh;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int r = 0; r < rows; r++)
    {
        // Splits the flat row number: with outc 2, outd 3, outh 4, row 17 is q 1, z 1, y 1.
        const int q = r / (outd * outh);
        const int z = (r / outh) % outd;
        const int y = r % outh;

        float* dst = (float*)top_blob.data + top_blob.cstep * q + (size_t)outw * (outh * z + y);
        const float* s = src + ax[3].stride * q + ax[2].stride * z + ax[1].stride * y;
        const size_t step = ax[0].stride;
        if (step == 1)
        {
            memcpy(dst, s, (size_t)outw * sizeof(float));
        }
        else
        {
            for (int x = 0; x < outw; x++)
                dst[x] = s[step * x];
        }
    }

    return 0;
}

} // namespace ncnn
