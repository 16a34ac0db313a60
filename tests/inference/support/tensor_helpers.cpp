/*
 * Makes tensors of a given rank and fills them with repeatable values. The fills go through
 * elements, which lists pointers to the dense elements in a fixed order, so a seed gives the same
 * value at the same coordinate whatever the channel padding.
 */
#include "tensor_helpers.h"

#include <math.h>
#include <string.h>

#include <random>

namespace support {

ncnn::Mat make_mat(int dims, int w, int h, int d, int c)
{
    if (dims == 1)
        return ncnn::Mat(w);
    if (dims == 2)
        return ncnn::Mat(w, h);
    if (dims == 3)
        return ncnn::Mat(w, h, c);
    return ncnn::Mat(w, h, d, c);
}

ncnn::Mat make_mat(const std::vector<int>& s)
{
    if (s.size() == 1)
        return ncnn::Mat(s[0]);
    if (s.size() == 2)
        return ncnn::Mat(s[0], s[1]);
    if (s.size() == 3)
        return ncnn::Mat(s[0], s[1], s[2]);
    return ncnn::Mat(s[0], s[1], s[2], s[3]);
}

std::vector<float*> elements(ncnn::Mat& m)
{
    // The pointers lead into m's own storage and are good only as long as it lives.
    std::vector<float*> out;
    const size_t plane = (size_t)m.w * m.h * m.d;
    for (int q = 0; q < m.c; q++)
    {
        float* p = (float*)m.data + m.cstep * q;
        for (size_t i = 0; i < plane; i++)
            out.push_back(p + i);
    }
    return out;
}

double lcg_unit(uint64_t& state)
{
    // The unsigned product wraps modulo 2^64, which is the generator's modulus.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 24 bits over 2^24 give at most 1 - 2^-24, which a float holds exactly, so a cast
    // cannot round it up to 1.
    return (double)(state >> 40) / (double)(1ULL << 24);
}

void fill_lcg(ncnn::Mat& m, uint64_t seed)
{
    // seed is this function's own copy; lcg_unit advances it from element to element and the
    // caller's value stays put.
    for (float* p : elements(m))
        *p = (float)(lcg_unit(seed) * 2.0 - 1.0);
}

ncnn::Mat lcg_mat(int w, int h, int c, uint64_t seed)
{
    ncnn::Mat m = c ? ncnn::Mat(w, h, c) : ncnn::Mat(w);
    fill_lcg(m, seed);
    return m;
}

ncnn::Mat uniform_mat(const std::vector<int>& shape, unsigned seed, float lo, float hi, float away)
{
    ncnn::Mat m = make_mat(shape);
    // This fill must come first: it covers the padding too, and the loop then overwrites only the
    // dense elements.
    m.fill(1000.f);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (float* p : elements(m))
    {
        float v = dist(gen);
        // With away = 0.1, a draw of 0.02 becomes 0.1 and -0.02 becomes -0.1.
        if (fabsf(v) < away)
            v = v < 0 ? -away : away;
        *p = v;
    }
    return m;
}

std::vector<float> uniform_values(size_t n, unsigned seed, float lo, float hi)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(gen);
    return v;
}

ncnn::Mat vector_mat(const std::vector<float>& v)
{
    ncnn::Mat m((int)v.size());
    if (!v.empty())
        memcpy(m.data, v.data(), v.size() * sizeof(float));
    return m;
}

} // namespace support
