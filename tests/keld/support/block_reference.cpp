/*
 * Computes a x2 upsample and a modulated convolution with plain loops in double precision, and
 * scores a library tensor against such a result. Inputs start as a flat vector from test_values;
 * make_tensor and make_row copy them into ncnn::Mat, while to_ref gives the same numbers as a
 * dense RefTensor. ref_modulated_conv runs ref_upsample2 first when asked, so both paths share one
 * convolution loop. Every flat vector and RefTensor is indexed as (q * h + y) * w + x, whereas a
 * Mat may have padding between its channels.
 */
#include "support/block_reference.h"

#include <math.h>

#include <limits>

// A linear congruential generator on uint32_t, whose wraparound is defined, so one seed gives one
// sequence.
std::vector<float> test_values(size_t n, uint32_t seed, float lo, float hi)
{
    std::vector<float> out(n);
    uint32_t s = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; i++)
    {
        s = s * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, and 16777216 is 2^24, so unit lies in [0, 1). The low
        // bits of such a generator repeat after short periods and would make poor values.
        const double unit = (s >> 8) / 16777216.0;
        out[i] = (float)(lo + (hi - lo) * unit);
    }
    return out;
}

// `values` must hold at least w * h * c floats; nothing checks it. In a 3 x 2 x 2 tensor the
// element q=1, y=0, x=2 comes from values[(1 * 2 + 0) * 3 + 2], which is values[8].
ncnn::Mat make_tensor(int w, int h, int c, const std::vector<float>& values)
{
    ncnn::Mat m(w, h, c);
    for (int q = 0; q < c; q++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                m.channel(q).row(y)[x] = values[((size_t)q * h + y) * w + x];
    return m;
}

ncnn::Mat make_row(const std::vector<float>& values)
{
    // Giving the height explicitly makes dims 2 with h 1; the constructor with a width alone would
    // make a 1-D Mat.
    ncnn::Mat m((int)values.size(), 1);
    for (size_t i = 0; i < values.size(); i++)
        m[i] = values[i];
    return m;
}

// Fills in the shape by hand and leaves data null, so the elements must not be read.
ncnn::Mat not_created(int w, int h, int c)
{
    ncnn::Mat m;
    m.dims = 3;
    m.w = w;
    m.h = h;
    m.d = 1;
    m.c = c;
    m.elemsize = 4;
    m.elempack = 1;
    // Rounds a plane up to a multiple of 4 floats, which is 16 bytes: 3 x 3 gives 9 values and a
    // cstep of 12.
    m.cstep = ((size_t)w * h + 3) / 4 * 4;
    return m;
}

// Reads the elements as unpacked 32-bit floats, so a packed or half-precision Mat has to be
// converted first.
RefTensor to_ref(const ncnn::Mat& m)
{
    RefTensor r(m.w, m.h, m.c);
    for (int q = 0; q < m.c; q++)
        for (int y = 0; y < m.h; y++)
            for (int x = 0; x < m.w; x++)
                r.at(q, y, x) = m.channel(q).row(y)[x];
    return r;
}

// Going row by row leaves out the padding between channels, whose content is not part of the
// tensor and could make equal tensors look different.
std::vector<float> dense_values(const ncnn::Mat& m)
{
    std::vector<float> out;
    for (int q = 0; q < m.c; q++)
        for (int y = 0; y < m.h; y++)
            for (int x = 0; x < m.w; x++)
                out.push_back(m.channel(q).row(y)[x]);
    return out;
}

namespace {

// r[0] = p[0]; r[2k] = .25 p[k-1] + .75 p[k]; r[2k+1] = .75 p[k] + .25 p[k+1]; r[2n-1] = p[n-1]
void taps2(int n, int i, int& a, int& b, double& wa, double& wb)
{
    // The centre of output i lies at (i + 0.5) / 2 - 0.5 in input samples. For i = 3 that is 1.25,
    // so k = 1 and p[1] gets 0.75, p[2] gets 0.25.
    const int k = i / 2;
    if (i % 2 == 0)
    {
        // At the first sample there is no left neighbour: index 0 is used twice with weights 0 and
        // 1, so the index stays in range.
        a = k > 0 ? k - 1 : 0;
        b = k;
        wa = k > 0 ? 0.25 : 0.0;
        wb = k > 0 ? 0.75 : 1.0;
    }
    else
    {
        a = k;
        // The last output, i = 2n - 1, has k = n - 1 and no right neighbour, so b falls back to k
        // with weight 0. With n = 1 both outputs copy the single sample.
        b = k + 1 < n ? k + 1 : k;
        wa = k + 1 < n ? 0.75 : 1.0;
        wb = k + 1 < n ? 0.25 : 0.0;
    }
}

} // namespace

// Blends along x in the two source rows, then along y between them. Each pair of weights sums to
// 1, so a constant plane stays constant.
RefTensor ref_upsample2(const RefTensor& x)
{
    RefTensor r(x.w * 2, x.h * 2, x.c);
    for (int q = 0; q < x.c; q++)
        for (int y = 0; y < r.h; y++)
        {
            int y0, y1;
            double wy0, wy1;
            taps2(x.h, y, y0, y1, wy0, wy1);
            for (int xx = 0; xx < r.w; xx++)
            {
                int x0, x1;
                double wx0, wx1;
                taps2(x.w, xx, x0, x1, wx0, wx1);
                const double top = x.at(q, y0, x0) * wx0 + x.at(q, y0, x1) * wx1;
                const double bottom = x.at(q, y1, x0) * wx0 + x.at(q, y1, x1) * wx1;
                r.at(q, y, xx) = top * wy0 + bottom * wy1;
            }
        }
    return r;
}

// Turns the latent into one scale per input channel, scales the kernel by it, optionally
// normalises each output channel's kernel, then convolves. `weight` is ordered output, input, row,
// column; `modulation_weight` has in_channels rows of style_dim values.
RefTensor ref_modulated_conv(const RefTensor& x_in, const std::vector<float>& latent, const std::vector<float>& weight,
                             const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                             bool upsample, bool demodulate, int style_dim, int out_channels, int kernel_size,
                             int in_channels)
{
    const int k = kernel_size;
    std::vector<double> style(in_channels);
    for (int i = 0; i < in_channels; i++)
    {
        double s = modulation_bias[i];
        for (int j = 0; j < style_dim; j++)
            s += (double)modulation_weight[(size_t)i * style_dim + j] * latent[j];
        style[i] = s;
    }

    const size_t per_out = (size_t)in_channels * k * k;
    std::vector<double> kernel(out_channels * per_out);
    for (int o = 0; o < out_channels; o++)
    {
        double sum = 0.0;
        for (size_t e = 0; e < per_out; e++)
        {
            // e / (k * k) is the input channel of a kernel element: with k = 3, e = 20 belongs to
            // channel 2.
            const double m = weight[o * per_out + e] * style[e / (k * k)];
            kernel[o * per_out + e] = m;
            sum += m * m;
        }
        // The sum covers the already modulated weights of this output channel. The 1e-8 keeps the
        // divisor above zero, so an all-zero kernel stays zero instead of becoming NaN.
        if (demodulate)
            for (size_t e = 0; e < per_out; e++)
                kernel[o * per_out + e] /= sqrt(sum + 1e-8);
    }

    const RefTensor x = upsample ? ref_upsample2(x_in) : x_in;
    const int pad = k / 2;
    RefTensor r(x.w, x.h, out_channels);
    for (int o = 0; o < out_channels; o++)
        for (int y = 0; y < x.h; y++)
            for (int xx = 0; xx < x.w; xx++)
            {
                double sum = 0.0;
                for (int i = 0; i < in_channels; i++)
                    for (int ky = 0; ky < k; ky++)
                        for (int kx = 0; kx < k; kx++)
                        {
                            const int sy = y + ky - pad;
                            const int sx = xx + kx - pad;
                            // Positions outside the image count as zero, unlike ref_upsample2,
                            // which repeats the edge samples.
                            if (sy < 0 || sy >= x.h || sx < 0 || sx >= x.w)
                                continue;
                            sum += kernel[o * per_out + ((size_t)i * k + ky) * k + kx] * x.at(i, sy, sx);
                        }
                r.at(o, y, xx) = sum;
            }
    return r;
}

double max_relative_error(const ncnn::Mat& got, const RefTensor& want)
{
    // The shape has to match before any element is read, since the loops run over the size of
    // `want`.
    if (got.dims != 3 || got.w != want.w || got.h != want.h || got.c != want.c)
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (int q = 0; q < want.c; q++)
        for (int y = 0; y < want.h; y++)
            for (int x = 0; x < want.w; x++)
            {
                const double g = got.channel(q).row(y)[x];
                // Acts as an absolute error near zero and a relative one for large values: want 0,
                // got 0.001 gives 0.001; want 99, got 100 gives 0.01.
                const double e = fabs(g - want.at(q, y, x)) / (1.0 + fabs(want.at(q, y, x)));
                // A NaN compares false with `worst` and would otherwise pass unnoticed.
                if (isnan(e))
                    return std::numeric_limits<double>::infinity();
                if (e > worst)
                    worst = e;
            }
    return worst;
}
