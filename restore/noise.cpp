/*
 * Turns a 32-bit seed into a repeatable stream of normal deviates. normal() takes pairs from
 * uniform(), which takes pairs from next_draw(), and each draw advances the one engine state, so
 * the order of calls decides the values. An accepted pair yields two deviates, and one is held for
 * the next call.
 */
#include "noise.h"

#include <math.h>

#include <chrono>
#include <limits>

namespace {

const uint32_t kModulus = 2147483647u; // 2^31 - 1
const uint64_t kMultiplier = 16807u;

// The range of the engine's values (1 .. modulus - 1), as a double.
const double kRange = 2147483646.0;
// kRange squared, rounded to double: 2^62 - 2^33.
const double kRangeSquared = 4611686009837453312.0;

} // namespace

NoiseGenerator::NoiseGenerator(uint32_t seed)
    : state_(seed % kModulus), has_held_(false), held_(0.0)
{
    if (state_ == 0)
        state_ = 1;
}

uint32_t NoiseGenerator::next_draw()
{
    // The product can reach about 3.6e13, so it is formed in 64 bits before the reduction; a state
    // of 1 gives 16807.
    state_ = (uint32_t)((kMultiplier * state_) % kModulus);
    return state_;
}

double NoiseGenerator::uniform()
{
    const uint32_t d1 = next_draw();
    const uint32_t d2 = next_draw();
    const double p = (double)(d2 - 1) * kRange;
    const double q = p + (double)(d1 - 1);
    double u = q / kRangeSquared;
    // With both draws at 2147483646 the sum rounds to kRangeSquared and u is 1.0; the largest
    // double below 1 replaces it.
    if (u >= 1.0)
        u = 1.0 - std::numeric_limits<double>::epsilon() / 2;
    return u;
}

double NoiseGenerator::normal()
{
    double value;
    if (has_held_)
    {
        has_held_ = false;
        value = held_;
    }
    else
    {
        double a, b, r;
        // Points outside the unit circle are redrawn, and so is r = 0, which would break the log
        // and the division.
        do
        {
            a = 2.0 * uniform() - 1.0;
            b = 2.0 * uniform() - 1.0;
            r = a * a + b * b;
        } while (r > 1.0 || r == 0.0);

        const double f = sqrt(-2.0 * log(r) / r);
        held_ = a * f;
        has_held_ = true;
        value = b * f;
    }
    // deviation 1 and mean 0 applied as the distribution does: a negative
    // zero comes out positive
    return value * 1.0 + 0.0;
}

uint32_t clock_seed()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const int64_t nanos = micros * 1000;
    return (uint32_t)((uint64_t)nanos & 0xffffffffu);
}
