// Element-wise binary operations over one run of floats.
#ifndef NCNN_KERNELS_BINARYOP_KERNELS_H
#define NCNN_KERNELS_BINARYOP_KERNELS_H

#include <stddef.h>

namespace ncnn {

// op_type 0 .. BINARYOP_OP_COUNT-1, numbered as BinaryOp's param 0
enum
{
    BINARYOP_OP_COUNT = 19
};

// out[i] = op(a[i * a_step], b[i * b_step]) for i in [0, n). A step is 1 or
// 0 (one value for the whole run). out may be a or b. False for an unknown op.
bool binaryop_run(int op_type, const float* a, int a_step, const float* b, int b_step, float* out, size_t n);

} // namespace ncnn

#endif // NCNN_KERNELS_BINARYOP_KERNELS_H
