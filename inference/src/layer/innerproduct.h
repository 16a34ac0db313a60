#ifndef LAYER_INNERPRODUCT_H
#define LAYER_INNERPRODUCT_H

#include "layer.h"

namespace ncnn {

// y = act(bias + W x) with W [num_output][num_input]; a 2-D input whose w is
// num_input is a batch of rows, any other input is flattened
class InnerProduct : public Layer
{
public:
    InnerProduct();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    int num_output;
    int bias_term;
    int weight_data_size;
    int int8_scale_term;
    // 0 none, 1 relu, 2 leaky relu, 3 clip, 4 sigmoid, 5 mish, 6 hardswish
    int activation_type;
    Mat activation_params;

    Mat weight_data;
    Mat bias_data;
    Mat weight_data_int8_scales;
    Mat bottom_blob_int8_scales;
};

} // namespace ncnn

#endif // LAYER_INNERPRODUCT_H
