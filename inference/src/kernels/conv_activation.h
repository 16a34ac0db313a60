// The activations that the convolution and inner-product layers fuse
// (param 9, with its floats in param 10), applied to one value or a run.
#ifndef NCNN_KERNELS_CONV_ACTIVATION_H
#define NCNN_KERNELS_CONV_ACTIVATION_H

#include <float.h>
#include <stddef.h>
#include <math.h>

#include "mat.h"

namespace ncnn {

struct ConvActivation
{
    int type; // 0 none, 1 relu, 2 leaky, 3 clip, 4 sigmoid, 5 mish, 6 hardswish
    float p0;
    float p1;
};

// how many floats of param 10 each activation type reads
static inline int conv_activation_param_count(int type)
{
    if (type == 2)
        return 1;
    if (type == 3 || type == 6)
        return 2;
    return 0;
}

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

// the same from a layer's activation_type and activation_params
static inline ConvActivation conv_activation_of(int type, const Mat& params)
{
    return conv_activation_from(type, (const float*)params.data, params.empty() ? 0 : (int)params.total());
}

// one activation type fixed at compile time, so that a run over many
// values does not branch on the type for each of them
template<int Type>
static inline float conv_activate_as(float v, const ConvActivation& a)
{
    if (Type == 1)
        return v < 0.f ? 0.f : v;
    if (Type == 2)
        return v > 0.f ? v : v * a.p0;
    if (Type == 3)
    {
        if (v < a.p0)
            v = a.p0;
        if (v > a.p1)
            v = a.p1;
        return v;
    }
    if (Type == 4)
    {
        v = fminf(fmaxf(v, -88.3762626647949f), 88.3762626647949f);
        return 1.f / (1.f + expf(-v));
    }
    if (Type == 5)
        return v * tanhf(logf(expf(v) + 1.f));
    if (Type == 6)
    {
        const float lower = -a.p1 / a.p0;
        const float upper = 1.f / a.p0 + lower;
        if (v < lower)
            return 0.f;
        if (v > upper)
            return v;
        return v * (v * a.p0 + a.p1);
    }
    return v;
}

static inline float conv_activate(float v, const ConvActivation& a)
{
    switch (a.type)
    {
    case 1:
        return conv_activate_as<1>(v, a);
    case 2:
        return conv_activate_as<2>(v, a);
    case 3:
        return conv_activate_as<3>(v, a);
    case 4:
        return conv_activate_as<4>(v, a);
    case 5:
        return conv_activate_as<5>(v, a);
    case 6:
        return conv_activate_as<6>(v, a);
    default:
        return v;
    }
}

template<int Type>
static inline void conv_activate_run_as(float* ptr, size_t n, const ConvActivation& a)
{
    for (size_t i = 0; i < n; i++)
        ptr[i] = conv_activate_as<Type>(ptr[i], a);
}

static inline void conv_activate_run(float* ptr, size_t n, const ConvActivation& a)
{
    switch (a.type)
    {
    case 1:
        return conv_activate_run_as<1>(ptr, n, a);
    case 2:
        return conv_activate_run_as<2>(ptr, n, a);
    case 3:
        return conv_activate_run_as<3>(ptr, n, a);
    case 4:
        return conv_activate_run_as<4>(ptr, n, a);
    case 5:
        return conv_activate_run_as<5>(ptr, n, a);
    case 6:
        return conv_activate_run_as<6>(ptr, n, a);
    default:
        return;
    }
}

} // namespace ncnn

#endif // NCNN_KERNELS_CONV_ACTIVATION_H
