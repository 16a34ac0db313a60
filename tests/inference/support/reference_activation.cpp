/*
 * Computes the expected value of a fused activation with a switch on type; a type without a case,
 * 0 included, returns v unchanged.
 */
#include "reference_activation.h"

#include <math.h>

#include <algorithm>

namespace support {

double reference_activation(double v, int type, double a, double b)
{
    switch (type)
    {
    case 1:
        return v > 0 ? v : 0;
    case 2:
        return v > 0 ? v : v * a;
    case 3:
        return std::min(std::max(v, a), b);
    case 4:
        return 1.0 / (1.0 + exp(-v));
    case 5:
        return v * tanh(log1p(exp(v)));
    case 6:
        return v * std::min(std::max(v * a + b, 0.0), 1.0);
    }
    return v;
}

} // namespace support
