#ifndef LAYER_CROP_H
#define LAYER_CROP_H

#include "layer.h"

namespace ncnn {

class Crop : public Layer
{
public:
    Crop();
};

} // namespace ncnn

#endif // LAYER_CROP_H
