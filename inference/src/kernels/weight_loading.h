// The weight array and optional bias that the weighted layers read first.
#ifndef NCNN_KERNELS_WEIGHT_LOADING_H
#define NCNN_KERNELS_WEIGHT_LOADING_H

#include "mat.h"
#include "modelbin.h"

namespace ncnn {

// weight_size values in the flagged form (fp32, fp16 or int8), then, when
// with_bias is set, bias_size plain floats. 0, or -100 when one is missing.
int load_weight_and_bias(const ModelBin& mb, int weight_size, bool with_bias, int bias_size, Mat& weight, Mat& bias);

} // namespace ncnn

#endif // NCNN_KERNELS_WEIGHT_LOADING_H
