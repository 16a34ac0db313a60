/*
 * Rejects a tensor that is empty, packed or not 4 bytes per element, reporting it on stderr.
 */
#include "fp32_input.h"

#include <stdio.h>

namespace ncnn {

int check_fp32_input(const Mat& m, const char* layer_type)
{
    if (m.empty() || m.elemsize != 4 || m.elempack != 1)
    {
        fprintf(stderr, "%s input must be a non-empty fp32 tensor\n", layer_type);
        return -1;
    }
    return 0;
}

} // namespace ncnn
