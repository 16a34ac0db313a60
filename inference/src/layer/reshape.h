#ifndef LAYER_RESHAPE_H
#define LAYER_RESHAPE_H

#include <string>

#include "layer.h"

namespace ncnn {

// the same elements in c, d, h, w order under another shape; 0 keeps the
// input's size on that axis, -1 takes what the others leave
class Reshape : public Layer
{
public:
    Reshape();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    int w;
    int h;
    int d;
    int c;
    // output rank from which sizes are given (0 = none)
    int ndim;
    std::string shape_expr;
};

} // namespace ncnn

#endif // LAYER_RESHAPE_H
