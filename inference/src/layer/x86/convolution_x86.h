#ifndef LAYER_CONVOLUTION_X86_H
#define LAYER_CONVOLUTION_X86_H

#include <mutex>

#include "../convolution.h"

namespace ncnn {

// Convolution with AVX2/FMA kernels: Winograd F(6,3) for large 3x3
// stride-1 inputs, a blocked implicit-im2col product for everything else.
class Convolution_x86 : public Convolution
{
public:
    Convolution_x86();

    virtual int create_pipeline(const Option& opt);
    virtual int destroy_pipeline(const Option& opt);

    using Convolution::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

protected:
    bool use_winograd63(int inch, int outw, int outh, const Option& opt) const;
    int forward_winograd63(const Mat& bottom_blob, Mat& top_blob, int pad_left, int pad_top, const Option& opt) const;
    int forward_gemm(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

protected:
    // The Winograd weights are made at the first input big enough for
    // Winograd to pay: create_pipeline does not know the input size, and for
    // small inputs the transform would cost more than it saves.
    mutable Mat weight_winograd63;
    mutable std::mutex weight_winograd63_lock;
};

} // namespace ncnn

#endif // LAYER_CONVOLUTION_X86_H
