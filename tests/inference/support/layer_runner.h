// Setting up one layer outside a network, as the layer tests do.
#ifndef TESTS_INFERENCE_SUPPORT_LAYER_RUNNER_H
#define TESTS_INFERENCE_SUPPORT_LAYER_RUNNER_H

#include <memory>

#include "layer.h"
#include "mat.h"
#include "option.h"
#include "paramdict.h"

namespace support {

// The plain fp32 path with one thread unless a test asks for more (the
// default would take the whole machine).
ncnn::Option layer_options(int threads = 1);

// create_layer, load_param, load_model from `weights` (when given) and
// create_pipeline; null when any of them fails.
std::unique_ptr<ncnn::Layer> make_layer(const char* type, const ncnn::ParamDict& pd, const ncnn::Mat* weights = nullptr,
                                        const ncnn::Option& opt = layer_options());

// forward with one and with four threads; the two results must be equal.
// Returns the one-thread status.
int forward_both(const ncnn::Layer& layer, const ncnn::Mat& in, ncnn::Mat& out);

} // namespace support

#endif // TESTS_INFERENCE_SUPPORT_LAYER_RUNNER_H
