// One function over every value of a tensor, in place: the loop that the
// per-value activation layers share.
#ifndef NCNN_KERNELS_ELEMENTWISE_H
#define NCNN_KERNELS_ELEMENTWISE_H

#include <stddef.h>

#include "mat.h"
#include "option.h"

namespace ncnn {

// ptr[i] = op(ptr[i]) over a 1-D to 4-D fp32 tensor, one channel per thread;
// a 1-D or 2-D tensor is one plane
template<typename Op>
void apply_elementwise(Mat& m, Op op, const Option& opt)
{
    const int channels = m.c;
    const size_t size = (size_t)m.w * m.h * m.d;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int q = 0; q < channels; q++)
    {
        float* ptr = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < size; i++)
            ptr[i] = op(ptr[i]);
    }
}

} // namespace ncnn

#endif // NCNN_KERNELS_ELEMENTWISE_H
