#ifndef LAYER_FLATTEN_H
#define LAYER_FLATTEN_H

#include "layer.h"

namespace ncnn {

// any tensor to 1-D, channel by channel, without the channel padding
class Flatten : public Layer
{
public:
    Flatten();

    using Layer::forward;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_FLATTEN_H
