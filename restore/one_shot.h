// The generator is assembled from single library layers, each created, run
// and destroyed within one call. These helpers run that pattern; the
// callers give the type name, the parameters and the weights. An empty
// input or weight tensor (one whose allocation failed) runs no layer and
// leaves an empty result, so that the failure shows where it is checked.
#ifndef KELD_ONE_SHOT_H
#define KELD_ONE_SHOT_H

#include <vector>

#include "layer.h"
#include "mat.h"
#include "option.h"
#include "paramdict.h"

// The option set of every generator layer: library defaults, 4 threads,
// no fp16 storage, no packing, so tensors stay fp32 planes.
ncnn::Option one_shot_options();

// Single-tensor form: `in` is not written; `out` is made to refer to the
// result, so `out` may be `in` itself. Weights only for layers that take them.
void one_shot_forward(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>* weights,
                      const ncnn::Mat& in, ncnn::Mat& out, const ncnn::Option& opt);

// List form: the inputs are copied (shared) into a list before the layer
// runs, so `out` may be one of them.
void one_shot_forward_list(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>& inputs,
                           ncnn::Mat& out, const ncnn::Option& opt);

// In-place form: overwrites the elements of `blob` in its own storage.
void one_shot_forward_inplace(const char* type, const ncnn::ParamDict& pd, ncnn::Mat& blob, const ncnn::Option& opt);

// out = a + b, with b of a's shape, 1 x 1 x c, or w x h x 1.
void binary_add(const ncnn::Mat& a, const ncnn::Mat& b, ncnn::Mat& out);

// out = a * b, with b shaped as for binary_add.
void binary_multiply(const ncnn::Mat& a, const ncnn::Mat& b, ncnn::Mat& out);

// Bilinear resize of width and height by `factor`, pixel centres aligned.
void upsample_bilinear(const ncnn::Mat& in, const float& factor, ncnn::Mat& out);

#endif // KELD_ONE_SHOT_H
