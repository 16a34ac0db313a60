/*
 * Cuts the first input blob into consecutive pieces along one axis and copies each piece into its
 * own output. The piece sizes come from a size list or, when present, a list of end positions.
 * forward first settles and checks all the sizes, then walks the outputs with a running start
 * position and copies whole channels or runs within each channel. Channels are addressed through
 * cstep, since they need not lie back to back.
 */
#include "slice.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "kernels/fp32_input.h"
#include "kernels/tensor_axis.h"

namespace ncnn {

namespace {

// k counts in storage order c, d, h, w, whatever the number of dimensions; only that one extent is
// replaced, and the output keeps the rank of the input.
void create_like_with_axis(Mat& top, const Mat& bottom, int k, int size, Allocator* allocator)
{
    int w = bottom.w, h = bottom.h, d = bottom.d, c = bottom.c;
    if (k == 0)
        c = size;
    else if (k == 1)
        d = size;
    else if (k == 2)
        h = size;
    else
        w = size;

    if (bottom.dims == 1)
        top.create(w, 4u, allocator);
    else if (bottom.dims == 2)
        top.create(w, h, 4u, allocator);
    else if (bottom.dims == 3)
        top.create(w, h, c, 4u, allocator);
    else
        top.create(w, h, d, c, 4u, allocator);
}

} // namespace

Slice::Slice()
{
}

int Slice::load_param(const ParamDict& pd)
{
    slices = pd.get(0, Mat());
    axis = pd.get(1, 0);
    indices = pd.get(2, Mat());
    return 0;
}

int Slice::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (bottom_blobs.empty() || top_blobs.empty())
        return -1;

    const Mat& bottom = bottom_blobs[0];
    if (check_fp32_input(bottom, "Slice") != 0)
        return -1;

    const int k = storage_axis(bottom.dims, axis);
    if (k < 0)
    {
        fprintf(stderr, "Slice axis %d does not exist in a %d-D tensor\n", axis, bottom.dims);
        return -1;
    }

    const int outputs = (int)top_blobs.size();
    const bool by_indices = !indices.empty();
    // The last output takes the rest when indices are used, so one entry fewer is enough; surplus
    // entries in either list are not read.
    if (by_indices ? indices.w < outputs - 1 : slices.w < outputs)
    {
        fprintf(stderr, "Slice has %d outputs but %d %s\n", outputs, by_indices ? indices.w : slices.w, by_indices ? "indices" : "slices");
        return -1;
    }

    const int sizes[4] = {bottom.c, bottom.d, bottom.h, bottom.w};
    const int total = sizes[k];

    // the part of one channel that lies beyond the axis, and how many such
    // runs a channel holds before it
    size_t inner = 1;
    // With k = 2 (h) inner is w and a channel holds d runs; with k = 3 (w) inner is 1 and there
    // are d * h runs.
    for (int i = k + 1; i < 4; i++)
        inner *= sizes[i];
    int runs = 1;
    for (int i = 1; i < k; i++)
        runs *= sizes[i];

    const int* slices_ptr = slices;
    const int* indices_ptr = indices;

    // all sizes first, so that nothing is allocated for a slicing that fails
    std::vector<int> sizes_out(outputs);
    int covered = 0;
    for (int i = 0; i < outputs; i++)
    {
        int size;
        if (by_indices)
        {
            if (i == outputs - 1)
            {
                size = total - covered;
            }
            else
            {
                // A negative end counts from the back: with total 10, -3 means 7. Ends that go
                // backwards give a negative size and fail below.
                int end = indices_ptr[i] < 0 ? total + indices_ptr[i] : indices_ptr[i];
                size = end - covered;
            }
        }
        else
        {
            size = slices_ptr[i];
            // Dividing by the outputs still to come spreads the remainder: 10 over three such
            // entries gives 3, 3 and 4.
            if (size == -233)
                size = (total - covered) / (outputs - i);
        }

        // Keeps covered within total, so the copies below cannot run past the axis.
        if (size < 0 || size > total - covered)
        {
            fprintf(stderr, "Slice output %d of size %d does not fit in %d left of %d\n", i, size, total - covered, total);
            return -1;
        }
        sizes_out[i] = size;
        covered += size;
    }

    // Slices that leave part of the axis unused see it as only `covered`
    // long: within a channel, consecutive runs are that far apart, as ncnn
    // reads them. With full coverage this is the plain layout.
    const size_t in_run = (size_t)covered * inner;

    int start = 0;
    for (int i = 0; i < outputs; i++)
    {
        const int size = sizes_out[i];
        Mat& top = top_blobs[i];
        create_like_with_axis(top, bottom, k, size, opt.blob_allocator);
        if (top.empty())
            return -100;

        // Slicing over channels moves whole planes; the gap between planes may differ between
        // input and output, so each side uses its own cstep.
        if (k == 0)
        {
            const size_t plane = (size_t)bottom.w * bottom.h * bottom.d;
            #pragma omp parallel for num_threads(opt.num_threads)
            for (int q = 0; q < size; q++)
                memcpy((float*)top.data + top.cstep * q, (const float*)bottom.data + bottom.cstep * (start + q), plane * sizeof(float));
        }
        else
        {
            const int channels = bottom.c;
            const size_t out_run = (size_t)size * inner;
            #pragma omp parallel for num_threads(opt.num_threads)
            for (int q = 0; q < channels; q++)
            {
                // For rows of 4 cut into widths 1 and 3, the second output starts at element 1 and
                // copies 3 floats out of every 4.
                const float* src = (const float*)bottom.data + bottom.cstep * q + (size_t)start * inner;
                float* dst = (float*)top.data + top.cstep * q;
                for (int r = 0; r < runs; r++)
                    memcpy(dst + out_run * r, src + in_run * r, out_run * sizeof(float));
            }
        }

        start += size;
    }

    return 0;
}

} // namespace ncnn
