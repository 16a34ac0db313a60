// The generator's only source of randomness: a minimal-standard linear
// congruential engine and a polar-method normal deviate, written out here so
// that every compiler gives the same sequence for the same seed.
#ifndef KELD_NOISE_H
#define KELD_NOISE_H

#include <stdint.h>

class NoiseGenerator
{
public:
    // state = seed mod (2^31 - 1), or 1 when that is 0
    explicit NoiseGenerator(uint32_t seed);

    // next engine value, 1 .. 2147483646
    uint32_t next_draw();
    // uniform in [0, 1) from two consecutive draws
    double uniform();
    // normal deviate, mean 0, deviation 1
    double normal();

private:
    uint32_t state_;
    bool has_held_;
    double held_;
};

// Low 32 bits of the wall clock in nanoseconds, counted in whole microseconds.
uint32_t clock_seed();

#endif // KELD_NOISE_H
