/*
 * Declares a layer whose function is selected by an integer parameter, read once by load_param and
 * acted on at each forward_inplace.
 */
#ifndef LAYER_UNARYOP_H
#define LAYER_UNARYOP_H

#include "layer.h"

namespace ncnn {

// one math function applied to every element; one input, in place
class UnaryOp : public Layer
{
public:
    UnaryOp();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

    // Parameter 0 of a model carries these numbers, so renumbering would change what existing
    // models compute. A new operation needs a new number and a matching case in forward_inplace,
    // or it is refused there.
    enum OperationType
    {
        Operation_ABS = 0,
        Operation_NEG = 1,
        Operation_FLOOR = 2,
        Operation_CEIL = 3,
        Operation_SQUARE = 4,
        Operation_SQRT = 5,
        Operation_RSQRT = 6,
        Operation_EXP = 7,
        Operation_LOG = 8,
        Operation_SIN = 9,
        Operation_COS = 10,
        Operation_TAN = 11,
        Operation_ASIN = 12,
        Operation_ACOS = 13,
        Operation_ATAN = 14,
        Operation_RECIPROCAL = 15,
        Operation_TANH = 16,
        Operation_LOG10 = 17,
        Operation_ROUND = 18,
        Operation_TRUNC = 19,
        Operation_SIGN = 20,
        Operation_EXPM1 = 21,
        Operation_SINH = 22,
        Operation_ASINH = 23,
        Operation_COSH = 24,
        Operation_ACOSH = 25,
        Operation_ATANH = 26,
        Operation_LOG1P = 27,
    };

public:
    // One of OperationType; 0 (absolute value) when the parameter is absent.
    int op_type;
};

} // namespace ncnn

#endif // LAYER_UNARYOP_H
