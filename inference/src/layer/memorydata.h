#ifndef LAYER_MEMORYDATA_H
#define LAYER_MEMORYDATA_H

#include "layer.h"

namespace ncnn {

// a constant tensor stored with the weights; no inputs, one output
class MemoryData : public Layer
{
public:
    MemoryData();

    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);

    using Layer::forward;
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;

public:
    int w;
    int h;
    int d;
    int c;
    // ModelBin storage type of the array
    int load_type;

    Mat data;
};

} // namespace ncnn

#endif // LAYER_MEMORYDATA_H
