#ifndef LAYER_NOOP_H
#define LAYER_NOOP_H

#include "layer.h"

namespace ncnn {

// passes every input through as the top of the same position; in place
class Noop : public Layer
{
public:
    Noop();

    using Layer::forward_inplace;
    virtual int forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const;
};

} // namespace ncnn

#endif // LAYER_NOOP_H
