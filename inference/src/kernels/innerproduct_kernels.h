// Dot products of InnerProduct; its activations are in conv_activation.h.
#ifndef NCNN_KERNELS_INNERPRODUCT_KERNELS_H
#define NCNN_KERNELS_INNERPRODUCT_KERNELS_H

namespace ncnn {

// sum of x[i] * w[i]; eight partial sums so that the loop vectorises, added
// in a fixed order so that the result depends only on the data
float innerproduct_dot(const float* x, const float* w, int n);

} // namespace ncnn

#endif // NCNN_KERNELS_INNERPRODUCT_KERNELS_H
