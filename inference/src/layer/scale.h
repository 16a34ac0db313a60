#ifndef LAYER_SCALE_H
#define LAYER_SCALE_H

#include "layer.h"

namespace ncnn {

// x * s (+ b) with one s per element (1-D), per row (2-D) or per channel;
// with scale_data_size -233 the scales come from a second input
class Scale : public Layer
{
public:
    Scale();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);

    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

    virtual int forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    int scale_data_size;
    int bias_term;

    Mat scale_data;
    Mat bias_data;
};

} // namespace ncnn

#endif // LAYER_SCALE_H
