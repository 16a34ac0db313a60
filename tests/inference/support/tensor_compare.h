// Comparing a layer's output with a reference tensor, with messages that
// say where the first difference is.
#ifndef TESTS_INFERENCE_SUPPORT_TENSOR_COMPARE_H
#define TESTS_INFERENCE_SUPPORT_TENSOR_COMPARE_H

#include <gtest/gtest.h>

#include <vector>

#include "mat.h"

namespace support {

// the values of m in logical order, without channel padding
std::vector<float> dense(const ncnn::Mat& m);

// Same shape, and |out - ref| <= tol * (1 + |ref|) everywhere (tol 0: equal).
::testing::AssertionResult mats_near(const ncnn::Mat& out, const ncnn::Mat& ref, float tol);

// Same count, and |got - want| <= abs_tol + rel_tol * |want| everywhere.
::testing::AssertionResult values_near(const std::vector<float>& got, const std::vector<float>& want, float abs_tol, float rel_tol);

// Same shape, layout and bytes.
bool same_bits(const ncnn::Mat& a, const ncnn::Mat& b);

} // namespace support

#endif // TESTS_INFERENCE_SUPPORT_TENSOR_COMPARE_H
