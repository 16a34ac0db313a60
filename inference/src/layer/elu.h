#ifndef LAYER_ELU_H
#define LAYER_ELU_H

#include "layer.h"

namespace ncnn {

// x, or alpha * (e^x - 1) below zero; one input, in place
class ELU : public Layer
{
public:
    ELU();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward_inplace;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    float alpha;
};

} // namespace ncnn

#endif // LAYER_ELU_H
