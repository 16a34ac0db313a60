// Convolution as a product of the weights and the implicit im2col matrix,
// packed in cache-sized pieces so the full im2col matrix never exists.
#ifndef NCNN_KERNELS_X86_CONV_GEMM_AVX2_H
#define NCNN_KERNELS_X86_CONV_GEMM_AVX2_H

#include <stddef.h>

#include "../conv_activation.h"

namespace ncnn {

struct ConvGemmProblem
{
    // input, already padded: inch planes of in_w x in_h, in_cstep apart
    const float* src;
    size_t in_cstep;
    int in_w;
    int in_h;
    int inch;

    int kernel_w;
    int kernel_h;
    int dilation_w;
    int dilation_h;
    int stride_w;
    int stride_h;

    // output: outch planes of outw x outh, out_cstep apart
    float* dst;
    size_t out_cstep;
    int outw;
    int outh;
    int outch;

    const float* weight; // [outch][inch][kernel_h][kernel_w]
    const float* bias;   // outch values or null
    ConvActivation act;
};

// floats of workspace conv_gemm_avx2 needs with this many threads
size_t conv_gemm_workspace_floats(const ConvGemmProblem& p, int num_threads);

// workspace: conv_gemm_workspace_floats floats, 64-byte aligned
void conv_gemm_avx2(const ConvGemmProblem& p, float* workspace, int num_threads);

} // namespace ncnn

#endif // NCNN_KERNELS_X86_CONV_GEMM_AVX2_H
