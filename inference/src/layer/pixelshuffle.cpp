/*
 * Spreads each group of r * r input channels over the r by r cells of one output channel.
 * load_param fixes the factor and the channel order, and forward writes each output plane from its
 * own input channels, so the planes can run in parallel.
 */
#include "pixelshuffle.h"

#include <stdio.h>

namespace ncnn {

PixelShuffle::PixelShuffle()
{
    one_blob_only = true;
    support_inplace = false;
}

int PixelShuffle::load_param(const ParamDict& pd)
{
    upscale_factor = pd.get(0, 1);
    mode = pd.get(1, 0);

    // forward takes a remainder and a quotient by r * r, so zero must not get through.
    if (upscale_factor <= 0)
    {
        fprintf(stderr, "PixelShuffle upscale_factor %d must be positive\n", upscale_factor);
        return -1;
    }
    return 0;
}

int PixelShuffle::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    const int r = upscale_factor;
    if (bottom_blob.empty() || bottom_blob.elemsize != 4 || bottom_blob.elempack != 1 || bottom_blob.dims != 3 || bottom_blob.c % (r * r) != 0)
    {
        fprintf(stderr, "PixelShuffle input must be a 3-D fp32 tensor of a multiple of %d channels\n", r * r);
        return -1;
    }

    const int w = bottom_blob.w;
    const int h = bottom_blob.h;
    const int outw = w * r;
    const int outh = h * r;
    const int outc = bottom_blob.c / (r * r);

    top_blob.create(outw, outh, outc, 4u, opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < outc; p++)
    {
        float* out = (float*)top_blob.data + top_blob.cstep * p;
        for (int sh = 0; sh < r; sh++)
        {
            for (int sw = 0; sw < r; sw++)
            {
                // With r 2, outc 3, p 1, sh 1, sw 0, mode 0 reads channel 6 and any other mode
                // reads channel 7.
                const int q = mode == 0 ? (p * r + sh) * r + sw : (sh * r + sw) * outc + p;
                const float* src = (const float*)bottom_blob.data + bottom_blob.cstep * q;
                for (int i = 0; i < h; i++)
                {
                    // Input row i lands on output row i * r + sh, starting at column sw and
                    // stepping by r.
                    float* outptr = out + (size_t)outw * (i * r + sh) + sw;
                    for (int j = 0; j < w; j++)
                        outptr[j * r] = src[j];
                    src += w;
                }
            }
        }
    }
    return 0;
}

} // namespace ncnn
