#ifndef LAYER_INTERP_H
#define LAYER_INTERP_H

#include <string>

#include "layer.h"

namespace ncnn {

// Resizes the width and height of each channel (only the width of a 2-D
// input); a 1-D input of n values becomes n constant channels. An unchanged
// size shares the input.
class Interp : public Layer
{
public:
    Interp();

    virtual int load_param(const ParamDict& pd);

    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

public:
    // 1 nearest, 2 bilinear, 3 bicubic
    int resize_type;
    float width_scale;
    float height_scale;
    int output_width;
    int output_height;
    // the output size comes from the second input's w and h
    int dynamic_target_size;
    int align_corner;
    std::string size_expr;

private:
    int resize(const Mat& bottom_blob, Mat& top_blob, int outw, int outh, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_INTERP_H
