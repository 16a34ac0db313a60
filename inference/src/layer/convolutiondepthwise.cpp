#include "convolutiondepthwise.h"

namespace ncnn {

ConvolutionDepthWise::ConvolutionDepthWise()
{
}

} // namespace ncnn
