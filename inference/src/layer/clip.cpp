#include "clip.h"

namespace ncnn {

Clip::Clip()
{
}

} // namespace ncnn
