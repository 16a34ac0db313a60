/*
 * Computes a dot product in eight interleaved partial sums, with a scalar tail.
 */
#include "innerproduct_kernels.h"

namespace ncnn {

float innerproduct_dot(const float* x, const float* w, int n)
{
    float acc[8] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        for (int k = 0; k < 8; k++)
            acc[k] += x[i + k] * w[i + k];
    }
    float sum = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
    // Takes the last n % 8 products: n = 19 leaves i = 16 to 18.
    for (; i < n; i++)
        sum += x[i] * w[i];
    return sum;
}

} // namespace ncnn
