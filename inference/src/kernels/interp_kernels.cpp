/*
 * Builds tap tables for resizing one axis and applies them to rows of floats. The taps functions
 * turn each output index into source indices in ofs and, except for nearest, weights in wt;
 * interp_horizontal or interp_gather then reads a source row through those tables, while
 * interp_vertical blends whole rows with one set of weights. Tables and passes must agree on the
 * tap count K, because the entries for output i start at K * i. The passes do no bounds checks and
 * rely on the indices being limited when the tables are built.
 */
#include "interp_kernels.h"

#include <math.h>

#include <algorithm>

namespace ncnn {

namespace {

// (double)S/D, or (S-1)/(D-1) with align_corner; one output sample takes
// the first source sample instead of dividing by zero
double axis_scale(int S, int D, int align_corner)
{
    if (!align_corner)
        return (double)S / D;
    return D > 1 ? (double)(S - 1) / (D - 1) : 0.0;
}

// Without align_corner, pixel centres sit at half positions: S = 4, D = 8 gives scale 0.5, and
// sample 0 maps to 0.5 * 0.5 - 0.5 = -0.25, so callers must expect positions outside the axis.
float source_position(int i, double scale, int align_corner)
{
    return align_corner ? (float)(i * scale) : (float)((i + 0.5) * scale - 0.5);
}

int clamp_index(int i, int S)
{
    return std::min(std::max(i, 0), S - 1);
}

void cubic_weights(float f, float* c)
{
    const float A = -0.75f;
    const float t = f + 1;
    const float u = 1 - f;
    c[0] = A * t * t * t - 5 * A * t * t + 8 * A * t - 4 * A;
    c[1] = (A + 2) * f * f * f - (A + 3) * f * f + 1;
    c[2] = (A + 2) * u * u * u - (A + 3) * u * u + 1;
    // Taken as the remainder so that the four weights sum to 1, up to rounding, and a constant row
    // keeps its value.
    c[3] = 1.f - c[0] - c[1] - c[2];
}

template<int K>
void horizontal(const float* src, const int* ofs, const float* wt, float* dst, int n)
{
    for (int x = 0; x < n; x++)
    {
        float v = src[ofs[0]] * wt[0];
        for (int k = 1; k < K; k++)
            v += src[ofs[k]] * wt[k];
        dst[x] = v;
        ofs += K;
        wt += K;
    }
}

} // namespace

void interp_linear_tap(float pos, int S, int& s, float& f)
{
    s = (int)floorf(pos);
    f = pos - s;
    if (s < 0)
    {
        s = 0;
        f = 0.f;
    }
    if (s >= S - 1)
    {
        // The end sample is s + 1 with full weight; for S = 1 this leaves s = -1, which
        // interp_linear_taps clamps to 0.
        s = S - 2;
        f = 1.f;
    }
}

void interp_linear_taps(int S, int D, int align_corner, int* ofs, float* wt)
{
    const double scale = axis_scale(S, D, align_corner);
    for (int i = 0; i < D; i++)
    {
        int s;
        float f;
        interp_linear_tap(source_position(i, scale, align_corner), S, s, f);
        // only a single-sample axis leaves the range here
        ofs[2 * i] = clamp_index(s, S);
        ofs[2 * i + 1] = clamp_index(s + 1, S);
        wt[2 * i] = 1.f - f;
        wt[2 * i + 1] = f;
    }
}

void interp_cubic_taps(int S, int D, int align_corner, int* ofs, float* wt)
{
    const double scale = axis_scale(S, D, align_corner);
    for (int i = 0; i < D; i++)
    {
        float f = source_position(i, scale, align_corner);
        int s = (int)floorf(f);
        f -= s;
        float* c = wt + 4 * i;
        cubic_weights(f, c);

        // The taps are samples s - 1 to s + 2. With s = 0, the weight for sample -1 is added to
        // that of sample 0 and s moves to 1, so the window covers samples 0 to 3. From four
        // samples up, s = 1 can't equal S - 2, so a position folded at the left edge is not folded
        // again at the right.
        if (S >= 4)
        {
            // ncnn folds the taps beyond an edge onto the samples inside,
            // checking in this order
            if (s <= -1)
            {
                s = 1;
                c[0] = 1.f - c[3];
                c[1] = c[3];
                c[2] = 0.f;
                c[3] = 0.f;
            }
            if (s == 0)
            {
                s = 1;
                c[0] = c[0] + c[1];
                c[1] = c[2];
                c[2] = c[3];
                c[3] = 0.f;
            }
            if (s == S - 2)
            {
                s = S - 3;
                // Weights move from the last slot down, so that each is read before it is
                // overwritten.
                c[3] = c[2] + c[3];
                c[2] = c[1];
                c[1] = c[0];
                c[0] = 0.f;
            }
            if (s >= S - 1)
            {
                s = S - 3;
                c[3] = 1.f - c[0];
                c[2] = c[0];
                c[1] = 0.f;
                c[0] = 0.f;
            }
        }
        // shorter axes (where ncnn reads outside the data) repeat the edge
        for (int k = 0; k < 4; k++)
            ofs[4 * i + k] = clamp_index(s - 1 + k, S);
    }
}

void interp_nearest_taps(int S, int D, float step, int* ofs)
{
    for (int i = 0; i < D; i++)
        ofs[i] = std::min((int)(i * step), S - 1);
}

void interp_horizontal(const float* src, const int* ofs, const float* wt, int K, float* dst, int n)
{
    if (K == 2)
        horizontal<2>(src, ofs, wt, dst, n);
    else
        horizontal<4>(src, ofs, wt, dst, n);
}

void interp_vertical(const float* const* rows, const float* b, int K, float* dst, int n)
{
    if (K == 2)
    {
        const float* r0 = rows[0];
        const float* r1 = rows[1];
        const float b0 = b[0];
        const float b1 = b[1];
        for (int x = 0; x < n; x++)
            dst[x] = r0[x] * b0 + r1[x] * b1;
    }
    else
    {
        const float* r0 = rows[0];
        const float* r1 = rows[1];
        const float* r2 = rows[2];
        const float* r3 = rows[3];
        const float b0 = b[0];
        const float b1 = b[1];
        const float b2 = b[2];
        const float b3 = b[3];
        for (int x = 0; x < n; x++)
            dst[x] = r0[x] * b0 + r1[x] * b1 + r2[x] * b2 + r3[x] * b3;
    }
}

void interp_gather(const float* src, const int* ofs, float* dst, int n)
{
    for (int x = 0; x < n; x++)
        dst[x] = src[ofs[x]];
}

} // namespace ncnn
