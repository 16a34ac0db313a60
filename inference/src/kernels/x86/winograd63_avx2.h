// 3x3 stride-1 convolution by Winograd F(6x6, 3x3): 8x8 input tiles become
// 6x6 output tiles with 64 products per tile instead of 324.
#ifndef NCNN_KERNELS_X86_WINOGRAD63_AVX2_H
#define NCNN_KERNELS_X86_WINOGRAD63_AVX2_H

#include <stddef.h>

#include "../conv_activation.h"

namespace ncnn {

// Transformed weights: 64 matrices of outch rows by inch_padded columns,
// inch_padded = inch rounded up to 8.
size_t winograd63_weight_floats(int inch, int outch);

// weight: [outch][inch][3][3]
void winograd63_transform_weights_avx2(const float* weight, int inch, int outch, float* transformed, int num_threads);

struct Winograd63Problem
{
    // input without padding: inch planes of w x h, in_cstep apart
    const float* src;
    size_t in_cstep;
    int w;
    int h;
    int inch;

    // the border, read as pad_value wherever a tile leaves the input
    int pad_left;
    int pad_top;
    float pad_value;

    // output: outch planes of outw x outh, out_cstep apart
    float* dst;
    size_t out_cstep;
    int outw;
    int outh;
    int outch;

    const float* transformed; // from winograd63_transform_weights_avx2
    const float* bias;        // outch values or null
    ConvActivation act;
};

size_t winograd63_workspace_floats(const Winograd63Problem& p);

// workspace: winograd63_workspace_floats floats, 64-byte aligned
void winograd63_conv_avx2(const Winograd63Problem& p, float* workspace, int num_threads);

} // namespace ncnn

#endif // NCNN_KERNELS_X86_WINOGRAD63_AVX2_H
