#ifndef LAYER_BINARYOP_H
#define LAYER_BINARYOP_H

#include "layer.h"

namespace ncnn {

// c = op(a, b) element-wise, with ncnn's broadcasting between the two inputs,
// or x = op(x, b) in place against a scalar parameter
class BinaryOp : public Layer
{
public:
    BinaryOp();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    using Layer::forward_inplace;

    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

    enum OperationType
    {
        Operation_ADD = 0,
        Operation_SUB = 1,
        Operation_MUL = 2,
        Operation_DIV = 3,
        Operation_MAX = 4,
        Operation_MIN = 5,
        Operation_POW = 6,
        Operation_RSUB = 7,
        Operation_RDIV = 8,
        Operation_RPOW = 9,
        Operation_ATAN2 = 10,
        Operation_RATAN2 = 11,
        Operation_FMOD = 12,
        Operation_RFMOD = 13,
        Operation_LOGADDEXP = 14,
        Operation_FLOOR_DIVIDE = 15,
        Operation_RFLOOR_DIVIDE = 16,
        Operation_REMAINDER = 17,
        Operation_RREMAINDER = 18
    };

public:
    int op_type;
    int with_scalar;
    float b;
};

} // namespace ncnn

#endif // LAYER_BINARYOP_H
