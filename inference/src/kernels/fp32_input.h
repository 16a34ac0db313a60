// The input check of the layers that compute on plain fp32 tensors.
#ifndef NCNN_KERNELS_FP32_INPUT_H
#define NCNN_KERNELS_FP32_INPUT_H

#include "mat.h"

namespace ncnn {

// 0 when m is a non-empty fp32 tensor without packing; otherwise -1 and a
// message that names layer_type
int check_fp32_input(const Mat& m, const char* layer_type);

} // namespace ncnn

#endif // NCNN_KERNELS_FP32_INPUT_H
