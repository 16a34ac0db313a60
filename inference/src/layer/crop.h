#ifndef LAYER_CROP_H
#define LAYER_CROP_H

#include "layer.h"

namespace ncnn {

// A box cut out of the input. The box is given by offsets and sizes, by
// numpy-style starts/ends/axes, or (two inputs) by the second input's shape,
// or by its int values when woffset is -233.
class Crop : public Layer
{
public:
    Crop();

    virtual int load_param(const ParamDict& pd);

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

    // offsets and sizes per axis, stored w, h, d, c
    struct Roi
    {
        int offset[4];
        int size[4];
    };

protected:
    // 0, or -1 when the parameters do not fit the input
    int resolve_roi(const Mat& bottom_blob, Roi& roi) const;
    int resolve_roi(const Mat& bottom_blob, const Mat& reference_blob, Roi& roi) const;
    int crop(const Mat& bottom_blob, const Roi& roi, Mat& top_blob, const Option& opt) const;

public:
    int woffset;
    int hoffset;
    int doffset;
    int coffset;
    int outw;
    int outh;
    int outd;
    int outc;
    int woffset2;
    int hoffset2;
    int doffset2;
    int coffset2;
    Mat starts;
    Mat ends;
    Mat axes;
};

} // namespace ncnn

#endif // LAYER_CROP_H
