#include "softmax.h"

#include <math.h>
#include <stdio.h>

#include "kernels/fp32_input.h"
#include "kernels/tensor_axis.h"

namespace ncnn {

namespace {

// columns of a strided softmax handled together; bounds the scratch arrays
const int block_len = 64;

void softmax_contiguous(float* ptr, int n)
{
    float m = ptr[0];
    for (int i = 1; i < n; i++)
        m = fmaxf(m, ptr[i]);

    float sum = 0.f;
    for (int i = 0; i < n; i++)
    {
        ptr[i] = expf(ptr[i] - m);
        sum += ptr[i];
    }

    for (int i = 0; i < n; i++)
        ptr[i] /= sum;
}

// n vectors of len (<= block_len) elements, stride apart; softmax across the
// vectors for each of the len positions
void softmax_strided(float* base, int n, size_t stride, int len)
{
    float m[block_len];
    float sum[block_len];

    for (int j = 0; j < len; j++)
    {
        m[j] = base[j];
        sum[j] = 0.f;
    }
    for (int i = 1; i < n; i++)
    {
        const float* p = base + stride * i;
        for (int j = 0; j < len; j++)
            m[j] = fmaxf(m[j], p[j]);
    }

    for (int i = 0; i < n; i++)
    {
        float* p = base + stride * i;
        for (int j = 0; j < len; j++)
        {
            p[j] = expf(p[j] - m[j]);
            sum[j] += p[j];
        }
    }

    for (int i = 0; i < n; i++)
    {
        float* p = base + stride * i;
        for (int j = 0; j < len; j++)
            p[j] /= sum[j];
    }
}

} // namespace

Softmax::Softmax()
{
    one_blob_only = true;
    support_inplace = true;
}

int Softmax::load_param(const ParamDict& pd)
{
    axis = pd.get(0, 0);

    // old converters got the axis of 3-D blobs wrong; refuse rather than
    // compute along the wrong axis
    int fixbug0 = pd.get(1, 0);
    if (fixbug0 == 0 && axis != 0)
    {
        fprintf(stderr, "param is too old, please regenerate!\n");
        return -1;
    }

    return 0;
}

int Softmax::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    Mat& m = bottom_top_blob;
    if (check_fp32_input(m, "Softmax") != 0)
        return -1;

    const int k = storage_axis(m.dims, axis);
    if (k < 0)
    {
        fprintf(stderr, "Softmax axis %d does not exist in a %d-D tensor\n", axis, m.dims);
        return -1;
    }

    const int w = m.w;
    const int h = m.h;
    const int d = m.d;
    const int channels = m.c;
    float* data = (float*)m.data;

    if (k == 3)
    {
        // along w: every row on its own
        const int rows = channels * d * h;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int r = 0; r < rows; r++)
        {
            const int q = r / (d * h);
            const int y = r % (d * h);
            softmax_contiguous(data + m.cstep * q + (size_t)w * y, w);
        }
        return 0;
    }

    // along c, d or h: n vectors of len contiguous elements, stride apart,
    // repeated `outer` times
    int n;
    size_t stride;
    int len;
    int outer;
    if (k == 0)
    {
        n = channels;
        stride = m.cstep;
        len = w * h * d;
        outer = 1;
    }
    else if (k == 1)
    {
        n = d;
        stride = (size_t)w * h;
        len = w * h;
        outer = channels;
    }
    else
    {
        n = h;
        stride = w;
        len = w;
        outer = channels * d;
    }

    const int blocks = (len + block_len - 1) / block_len;
    const int jobs = outer * blocks;

    #pragma omp parallel for num_threads(opt.num_threads)
    for (int job = 0; job < jobs; job++)
    {
        const int o = job / blocks;
        const int b = job % blocks;
        size_t offset;
        if (k == 1)
            offset = m.cstep * o;
        else if (k == 2)
            offset = m.cstep * (o / d) + (size_t)w * h * (o % d);
        else
            offset = 0;
        const int start = b * block_len;
        const int count = len - start < block_len ? len - start : block_len;
        softmax_strided(data + offset + start, n, stride, count);
    }

    return 0;
}

} // namespace ncnn
