/*
 * Expands a seed into four state words and turns the stream drawn from them into normal deviates,
 * made in pairs. One of a pair is returned and the other held for the next call, so results depend
 * on the order of calls.
 */
#include "normal_source.h"

#include <math.h>

namespace {

uint64_t splitmix64(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

NormalSource::NormalSource(uint64_t seed)
{
    for (int i = 0; i < 4; i++)
        s[i] = splitmix64(seed);
}

uint64_t NormalSource::next_bits()
{
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

double NormalSource::uniform()
{
    // Keeps the top 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53.
    return (double)(next_bits() >> 11) * (1.0 / 9007199254740992.0);
}

double NormalSource::next()
{
    if (has_held)
    {
        has_held = false;
        return held;
    }
    double a, b, r;
    do
    {
        a = 2.0 * uniform() - 1.0;
        b = 2.0 * uniform() - 1.0;
        // At r = 0 the logarithm and the division below would break down.
        r = a * a + b * b;
    } while (r >= 1.0 || r == 0.0);
    const double f = sqrt(-2.0 * log(r) / r);
    held = a * f;
    has_held = true;
    return b * f;
}

std::vector<float> NormalSource::normals(size_t n, double stddev)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (float)(next() * stddev);
    return v;
}
