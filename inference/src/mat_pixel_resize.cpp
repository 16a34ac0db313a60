// Bilinear resize of interleaved 8-bit pixels in fixed point: 11-bit weights
// per axis, a 16-bit intermediate per horizontal pass. The rounding steps are
// ncnn's, so results agree with it byte for byte.
#include "mat.h"

#include <limits.h>
#include <math.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kernels/interp_kernels.h"

namespace ncnn {

namespace {

const int kWeightScale = 2048; // 1 << 11

// float to int16: half away from zero, saturated
short saturate_short(float x)
{
    int v = (int)(x + (x >= 0.f ? 0.5f : -0.5f));
    return (short)std::min(std::max(v, SHRT_MIN), SHRT_MAX);
}

// For each destination index along one axis: the first source tap and the
// two tap weights. A source of size 1 gets tap -1 with weight 0; the tap is
// kept at 0 for reading, which leaves the sums unchanged.
void axis_taps(int src_size, int dst_size, std::vector<int>& taps, std::vector<short>& weights)
{
    taps.resize(dst_size);
    weights.resize((size_t)dst_size * 2);
    const double scale = (double)src_size / dst_size;
    for (int i = 0; i < dst_size; i++)
    {
        int s;
        float f;
        interp_linear_tap((float)((i + 0.5) * scale - 0.5), src_size, s, f);
        taps[i] = std::max(s, 0);
        weights[i * 2] = saturate_short((1.f - f) * kWeightScale);
        weights[i * 2 + 1] = saturate_short(f * kWeightScale);
    }
}

// One source row filtered horizontally into int16 values (scaled by 128).
template<int CN>
void horizontal(const unsigned char* src_row, int srcw, const int* xtaps, const short* alpha, int w, short* out)
{
    const int next = srcw > 1 ? CN : 0;
    for (int dx = 0; dx < w; dx++)
    {
        const unsigned char* p = src_row + xtaps[dx] * CN;
        const int a0 = alpha[dx * 2];
        const int a1 = alpha[dx * 2 + 1];
        for (int k = 0; k < CN; k++)
            out[dx * CN + k] = (short)((p[k] * a0 + p[k + next] * a1) >> 4);
    }
}

template<int CN>
void resize_bilinear(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride)
{
    if (!src || !dst || srcw <= 0 || srch <= 0 || w <= 0 || h <= 0)
        return;

    std::vector<int> xtaps, ytaps;
    std::vector<short> alpha, beta;
    axis_taps(srcw, w, xtaps, alpha);
    axis_taps(srch, h, ytaps, beta);

    const int rowlen = w * CN;
    std::vector<short> buffer((size_t)rowlen * 2);
    short* rows0 = buffer.data();
    short* rows1 = buffer.data() + rowlen;
    const int next_row = srch > 1 ? 1 : 0;

    // the two filtered source rows held in rows0/rows1 start at this row
    int held = INT_MIN;
    for (int dy = 0; dy < h; dy++)
    {
        const int sy = ytaps[dy];
        if (sy != held)
        {
            if (sy == held + 1)
            {
                std::swap(rows0, rows1);
            }
            else
            {
                horizontal<CN>(src + (size_t)srcstride * sy, srcw, xtaps.data(), alpha.data(), w, rows0);
            }
            horizontal<CN>(src + (size_t)srcstride * (sy + next_row), srcw, xtaps.data(), alpha.data(), w, rows1);
            held = sy;
        }

        const int b0 = beta[dy * 2];
        const int b1 = beta[dy * 2 + 1];
        unsigned char* out = dst + (size_t)stride * dy;
        for (int i = 0; i < rowlen; i++)
        {
            short v0 = (short)((b0 * rows0[i]) >> 16);
            short v1 = (short)((b1 * rows1[i]) >> 16);
            int v = (short)(v0 + v1 + 2) >> 2;
            out[i] = (unsigned char)std::min(std::max(v, 0), 255);
        }
    }
}

} // namespace

void resize_bilinear_c1(const unsigned char* src, int srcw, int srch, unsigned char* dst, int w, int h)
{
    resize_bilinear<1>(src, srcw, srch, srcw, dst, w, h, w);
}

void resize_bilinear_c3(const unsigned char* src, int srcw, int srch, unsigned char* dst, int w, int h)
{
    resize_bilinear<3>(src, srcw, srch, srcw * 3, dst, w, h, w * 3);
}

void resize_bilinear_c4(const unsigned char* src, int srcw, int srch, unsigned char* dst, int w, int h)
{
    resize_bilinear<4>(src, srcw, srch, srcw * 4, dst, w, h, w * 4);
}

void resize_bilinear_c1(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride)
{
    resize_bilinear<1>(src, srcw, srch, srcstride, dst, w, h, stride);
}

void resize_bilinear_c3(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride)
{
    resize_bilinear<3>(src, srcw, srch, srcstride, dst, w, h, stride);
}

void resize_bilinear_c4(const unsigned char* src, int srcw, int srch, int srcstride, unsigned char* dst, int w, int h, int stride)
{
    resize_bilinear<4>(src, srcw, srch, srcstride, dst, w, h, stride);
}

} // namespace ncnn
