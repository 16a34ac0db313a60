#include "pixelshuffle.h"

namespace ncnn {

PixelShuffle::PixelShuffle()
{
}

} // namespace ncnn
