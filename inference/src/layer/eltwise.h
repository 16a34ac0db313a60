#ifndef LAYER_ELTWISE_H
#define LAYER_ELTWISE_H

#include "layer.h"

namespace ncnn {

// product, weighted sum or maximum of two or more inputs of one shape
class Eltwise : public Layer
{
public:
    Eltwise();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

    enum OperationType
    {
        Operation_PROD = 0,
        Operation_SUM = 1,
        Operation_MAX = 2
    };

public:
    int op_type;
    // one weight per input for SUM; empty means all 1
    Mat coeffs;
};

} // namespace ncnn

#endif // LAYER_ELTWISE_H
