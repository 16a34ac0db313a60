#ifndef LAYER_CONVOLUTION_H
#define LAYER_CONVOLUTION_H

#include "layer.h"

namespace ncnn {

// 2-D convolution of a 3-D fp32 tensor with an optional fused activation:
// the plain loop nest that the optimised variants are checked against.
class Convolution : public Layer
{
public:
    Convolution();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);

    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    // inputs 1 and 2 are the weights and bias when dynamic_weight is set
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

protected:
    // the four pads for a w x h input, the -233/-234 codes resolved
    void resolve_padding(int w, int h, int _kernel_w, int _kernel_h, int& left, int& right, int& top, int& bottom) const;
    // bottom_blob inside its border of pad_value; shared when there is no border
    int make_padding(const Mat& bottom_blob, Mat& bordered, int _kernel_w, int _kernel_h, const Option& opt) const;
    // top_blob sized for a w x h input that already includes its border
    int create_output(int w, int h, int _kernel_w, int _kernel_h, int _num_output, Mat& top_blob, const Option& opt) const;
    // 0 when bottom_blob is an fp32 tensor of inch channels
    int check_input(const Mat& bottom_blob, int inch) const;
    // true for the deprecated form: a 1-D input and a 1x1 kernel
    bool is_flat_input(const Mat& bottom_blob) const;
    // that form, computed as InnerProduct would
    int forward_flat(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

    int forward_reference(const Mat& bottom_blob, Mat& top_blob, const float* weight, const float* bias,
                          int _kernel_w, int _kernel_h, int _num_output, const Option& opt) const;

public:
    int num_output;
    int kernel_w;
    int kernel_h;
    int dilation_w;
    int dilation_h;
    int stride_w;
    int stride_h;
    int pad_left; // -233 SAME_UPPER, -234 SAME_LOWER
    int pad_right;
    int pad_top;
    int pad_bottom;
    float pad_value;
    int bias_term;

    int weight_data_size;

    // read and kept, but the arithmetic stays fp32
    int int8_scale_term;

    // 0 none, 1 relu, 2 leaky relu, 3 clip, 4 sigmoid, 5 mish, 6 hardswish
    int activation_type;
    Mat activation_params;

    int dynamic_weight;

    // [num_output][inch][kernel_h][kernel_w]
    Mat weight_data;
    Mat bias_data;

    Mat weight_data_int8_scales;
    Mat bottom_blob_int8_scales;
    Mat top_blob_int8_scales;
};

} // namespace ncnn

#endif // LAYER_CONVOLUTION_H
