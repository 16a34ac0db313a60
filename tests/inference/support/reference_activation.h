// The activations the convolution-like layers fuse (activation_type), in
// double precision, as the layer tests' references apply them.
#ifndef TESTS_INFERENCE_SUPPORT_REFERENCE_ACTIVATION_H
#define TESTS_INFERENCE_SUPPORT_REFERENCE_ACTIVATION_H

namespace support {

// 0 none, 1 ReLU, 2 leaky ReLU (slope a), 3 clip to [a, b], 4 sigmoid,
// 5 mish, 6 hard swish v * clamp(v * a + b, 0, 1)
double reference_activation(double v, int type, double a, double b);

} // namespace support

#endif // TESTS_INFERENCE_SUPPORT_REFERENCE_ACTIVATION_H
