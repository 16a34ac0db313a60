/*
 * Reads the weights, then the bias if wanted, stopping at the first empty result; without
 * with_bias, bias is left untouched.
 */
#include "weight_loading.h"

namespace ncnn {

int load_weight_and_bias(const ModelBin& mb, int weight_size, bool with_bias, int bias_size, Mat& weight, Mat& bias)
{
    weight = mb.load(weight_size, 0);
    if (weight.empty())
        return -100;

    if (with_bias)
    {
        bias = mb.load(bias_size, 1);
        if (bias.empty())
            return -100;
    }
    return 0;
}

} // namespace ncnn
