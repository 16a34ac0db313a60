// Dot products and the fused activations of InnerProduct.
#ifndef NCNN_KERNELS_INNERPRODUCT_KERNELS_H
#define NCNN_KERNELS_INNERPRODUCT_KERNELS_H

#include <math.h>

namespace ncnn {

// sum of x[i] * w[i]; eight partial sums so that the loop vectorises, added
// in a fixed order so that the result depends only on the data
float innerproduct_dot(const float* x, const float* w, int n);

// activation_type 0..6 as in the layer parameters; params holds the floats
// that the type needs (slope; min, max; alpha, beta)
static inline float innerproduct_activate(float v, int type, const float* params)
{
    switch (type)
    {
    case 1:
        return v < 0.f ? 0.f : v;
    case 2:
        return v > 0.f ? v : v * params[0];
    case 3:
        if (v < params[0])
            v = params[0];
        if (v > params[1])
            v = params[1];
        return v;
    case 4:
        v = fminf(v, 88.3762626647949f);
        v = fmaxf(v, -88.3762626647949f);
        return 1.f / (1.f + expf(-v));
    case 5:
        return v * tanhf(logf(expf(v) + 1.f));
    case 6:
    {
        const float alpha = params[0];
        const float beta = params[1];
        const float lower = -beta / alpha;
        const float upper = (1.f / alpha) + lower;
        if (v < lower)
            return 0.f;
        if (v > upper)
            return v;
        return v * (v * alpha + beta);
    }
    default:
        return v;
    }
}

} // namespace ncnn

#endif // NCNN_KERNELS_INNERPRODUCT_KERNELS_H
