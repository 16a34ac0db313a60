/*
 * Fans the first input out by Mat assignment; further inputs are ignored and an empty input list
 * fails.
 */
#include "split.h"

namespace ncnn {

Split::Split()
{
}

int Split::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& /*opt*/) const
{
    if (bottom_blobs.empty())
        return -1;

    for (size_t i = 0; i < top_blobs.size(); i++)
        top_blobs[i] = bottom_blobs[0];

    return 0;
}

} // namespace ncnn
