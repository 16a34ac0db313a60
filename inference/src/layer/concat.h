#ifndef LAYER_CONCAT_H
#define LAYER_CONCAT_H

#include "layer.h"

namespace ncnn {

// joins the inputs along one axis, in input order; the other axes must match
class Concat : public Layer
{
public:
    Concat();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

public:
    int axis;
};

} // namespace ncnn

#endif // LAYER_CONCAT_H
