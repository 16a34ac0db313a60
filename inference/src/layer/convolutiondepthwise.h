#ifndef LAYER_CONVOLUTIONDEPTHWISE_H
#define LAYER_CONVOLUTIONDEPTHWISE_H

#include "layer.h"

namespace ncnn {

// Grouped convolution: output group g sees only input group g. With
// group == channels == num_output every channel has its own kernel.
// One input, 3-D in and out, fp32 arithmetic even for quantised models.
class ConvolutionDepthWise : public Layer
{
public:
    ConvolutionDepthWise();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);
    virtual int create_pipeline(const Option& opt);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

protected:
    int make_padding(const Mat& bottom_blob, Mat& bottom_blob_bordered, const Option& opt) const;

public:
    int num_output;
    int kernel_w;
    int kernel_h;
    int dilation_w;
    int dilation_h;
    int stride_w;
    int stride_h;
    int pad_left;
    int pad_right;
    int pad_top;
    int pad_bottom;
    float pad_value;
    int bias_term;
    int weight_data_size;
    int group;
    int int8_scale_term;
    int activation_type;
    Mat activation_params;
    int dynamic_weight;

    // [group][num_output/group][channels/group][kernel_h][kernel_w]
    Mat weight_data;
    Mat bias_data;

    // read so that the arrays after them line up; arithmetic stays fp32
    Mat weight_data_int8_scales;
    Mat bottom_blob_int8_scales;
    Mat top_blob_int8_scales;
};

} // namespace ncnn

#endif // LAYER_CONVOLUTIONDEPTHWISE_H
