#ifndef LAYER_DECONVOLUTION_H
#define LAYER_DECONVOLUTION_H

#include "layer.h"

namespace ncnn {

// Transposed convolution: each input pixel adds its kernel-weighted copy to
// the output at stride spacing; the full result is then cut by the pads or
// to output_w x output_h. One input, 3-D in and out.
class Deconvolution : public Layer
{
public:
    Deconvolution();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);
    virtual int create_pipeline(const Option& opt);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

protected:
    int cut_padding(const Mat& top_blob_bordered, Mat& top_blob, const Option& opt) const;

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
    int output_pad_right;
    int output_pad_bottom;
    int output_w;
    int output_h;
    int bias_term;
    int weight_data_size;
    int activation_type;
    Mat activation_params;
    int dynamic_weight;

    // [num_output][channels][kernel_h][kernel_w], not flipped
    Mat weight_data;
    Mat bias_data;
};

} // namespace ncnn

#endif // LAYER_DECONVOLUTION_H
