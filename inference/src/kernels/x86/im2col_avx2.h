// Packs one 16-column panel of the implicit im2col matrix of a convolution:
// row kk is one (channel, ky, kx) tap, column j one output pixel.
#ifndef NCNN_KERNELS_X86_IM2COL_AVX2_H
#define NCNN_KERNELS_X86_IM2COL_AVX2_H

#include <stddef.h>

namespace ncnn {

// Pixels of a panel whose inputs sit at evenly spaced offsets.
struct Im2colRun
{
    size_t offset; // input offset of the first pixel's window origin
    int column;    // its column in the panel
    int count;
    int step; // offset distance between neighbours
};

// Splits the n (1..16) pixels starting at flat output index first into
// runs; in_w is the width of the (padded) input. Returns the run count
// (at most 16).
int im2col_panel_runs(int first, int n, int outw, int in_w, int stride_w, int stride_h, Im2colRun* runs);

// dst[kk * 16 + j] = src[tap[kk] + offset of pixel j] for kk < k, j < 16,
// with 0 for the columns past the runs. dst must have room for 8 floats
// past the panel: full-width stores may spill there and are overwritten by
// the next panel.
void im2col_pack_panel_avx2(const float* src, const size_t* tap, int k,
                            const Im2colRun* runs, int nruns, float* dst);

} // namespace ncnn

#endif // NCNN_KERNELS_X86_IM2COL_AVX2_H
