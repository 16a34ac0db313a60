// The activations that Convolution fuses (param 9), applied to one value.
#ifndef NCNN_KERNELS_CONV_ACTIVATION_H
#define NCNN_KERNELS_CONV_ACTIVATION_H

#include <float.h>
#include <stddef.h>
#include <math.h>

namespace ncnn {

struct ConvActivation
{
    int type; // 0 none, 1 relu, 2 leaky, 3 clip, 4 sigmoid, 5 mish, 6 hardswish
    float p0;
    float p1;
};

// params holds the floats of param 10; absent ones take the values that
// leave the activation harmless (slope 0, no clip bounds, HardSwish's own)
static inline ConvActivation conv_activation_from(int type, const float* params, int count)
{
    ConvActivation a;
    a.type = type;
    a.p0 = 0.f;
    a.p1 = 0.f;
    if (type == 3)
    {
        a.p0 = -FLT_MAX;
        a.p1 = FLT_MAX;
    }
    if (type == 6)
    {
        a.p0 = 0.2f;
        a.p1 = 0.5f;
    }
    if (count > 0)
        a.p0 = params[0];
    if (count > 1)
        a.p1 = params[1];
    return a;
}

static inline float conv_activate(float v, const ConvActivation& a)
{
    switch (a.type)
    {
    case 1:
        return v < 0.f ? 0.f : v;
    case 2:
        return v > 0.f ? v : v * a.p0;
    case 3:
        if (v < a.p0)
            v = a.p0;
        if (v > a.p1)
            v = a.p1;
        return v;
    case 4:
        v = fminf(fmaxf(v, -88.3762626647949f), 88.3762626647949f);
        return 1.f / (1.f + expf(-v));
    case 5:
        return v * tanhf(logf(expf(v) + 1.f));
    case 6:
    {
        const float lower = -a.p1 / a.p0;
        const float upper = 1.f / a.p0 + lower;
        if (v < lower)
            return 0.f;
        if (v > upper)
            return v;
        return v * (v * a.p0 + a.p1);
    }
    default:
        return v;
    }
}

static inline void conv_activate_run(float* ptr, size_t n, const ConvActivation& a)
{
    if (a.type == 0)
        return;
    for (size_t i = 0; i < n; i++)
        ptr[i] = conv_activate(ptr[i], a);
}

} // namespace ncnn

#endif // NCNN_KERNELS_CONV_ACTIVATION_H
