#include "noop.h"

namespace ncnn {

Noop::Noop()
{
    support_inplace = true;
}

int Noop::forward_inplace(std::vector<Mat>& /*bottom_top_blobs*/, const Option& /*opt*/) const
{
    return 0;
}

} // namespace ncnn
