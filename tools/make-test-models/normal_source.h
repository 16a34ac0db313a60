// Reproducible standard normal deviates from a 64-bit seed: xoshiro256**
// seeded through splitmix64, and Marsaglia's polar method, none of it from
// the standard library, whose distributions differ between vendors.
#ifndef MAKE_TEST_MODELS_NORMAL_SOURCE_H
#define MAKE_TEST_MODELS_NORMAL_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class NormalSource
{
public:
    explicit NormalSource(uint64_t seed);

    double next();

    // n values of N(0, stddev^2)
    std::vector<float> normals(size_t n, double stddev);

private:
    uint64_t next_bits();
    double uniform(); // in [0, 1)

    uint64_t s[4];
    double held = 0.0;
    bool has_held = false;
};

#endif // MAKE_TEST_MODELS_NORMAL_SOURCE_H
