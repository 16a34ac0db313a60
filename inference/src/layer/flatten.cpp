/*
 * Copies a tensor into one contiguous row of values, skipping the gap that cstep may leave between
 * channels; a 1-D input is shared instead of copied.
 */
#include "flatten.h"

#include <string.h>

#include "kernels/fp32_input.h"

namespace ncnn {

Flatten::Flatten()
{
    one_blob_only = true;
}

int Flatten::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_blob, "Flatten") != 0)
        return -1;

    if (bottom_blob.dims == 1)
    {
        top_blob = bottom_blob;
        return 0;
    }

    const int channels = bottom_blob.c;
    const size_t size = (size_t)bottom_blob.w * bottom_blob.h * bottom_blob.d;
    // The 1-D create takes an int width, so a larger element count is refused before the cast.
    if (size * channels > 0x7fffffff)
        return -1;

    top_blob.create((int)(size * channels), 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
        memcpy((float*)top_blob.data + size * q, (const float*)bottom_blob.data + bottom_blob.cstep * q, size * sizeof(float));

    return 0;
}

} // namespace ncnn
