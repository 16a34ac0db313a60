#include "style_weights.h"

#include <fstream>
#include <new>

const int kStyleConvDims[kStyleConvCount][3] = {
    {512, 512, 512}, {512, 512, 512}, // stage 0, 8 x 8
    {512, 512, 512}, {512, 512, 512}, // stage 1, 16 x 16
    {512, 512, 512}, {512, 512, 512}, // stage 2, 32 x 32
    {512, 512, 512}, {512, 512, 512}, // stage 3, 64 x 64
    {512, 512, 256}, {512, 256, 256}, // stage 4, 128 x 128
    {512, 256, 128}, {512, 128, 128}, // stage 5, 256 x 256
    {512, 128, 64},  {512, 64, 64},   // stage 6, 512 x 512
    {512, 512, 512},                  // 4 x 4 step
};

const int kStyleConvSizes[kStyleConvCount][5] = {
    {2359296, 262144, 512, 1, 512}, {2359296, 262144, 512, 1, 512},
    {2359296, 262144, 512, 1, 512}, {2359296, 262144, 512, 1, 512},
    {2359296, 262144, 512, 1, 512}, {2359296, 262144, 512, 1, 512},
    {2359296, 262144, 512, 1, 512}, {2359296, 262144, 512, 1, 512},
    {1179648, 262144, 512, 1, 256}, {589824, 131072, 256, 1, 256},
    {294912, 131072, 256, 1, 128},  {147456, 65536, 128, 1, 128},
    {73728, 65536, 128, 1, 64},     {36864, 32768, 64, 1, 64},
    {2359296, 262144, 512, 1, 512},
};

const int kToRgbDims[kToRgbCount][3] = {
    {512, 512, 3}, {512, 512, 3}, {512, 512, 3}, {512, 512, 3},
    {512, 256, 3}, {512, 128, 3}, {512, 64, 3},  {512, 512, 3},
};

const int kToRgbSizes[kToRgbCount][4] = {
    {1536, 262144, 512, 3}, {1536, 262144, 512, 3}, {1536, 262144, 512, 3}, {1536, 262144, 512, 3},
    {768, 131072, 256, 3},  {384, 65536, 128, 3},   {192, 32768, 64, 3},    {1536, 262144, 512, 3},
};

namespace {

// Sizes the array and fills it with one bulk read; false once the file ran out.
bool read_array(std::ifstream& in, std::vector<float>& array, int count, int64_t& bytes_read)
{
    array.assign(count, 0.f);
    in.read(reinterpret_cast<char*>(array.data()), static_cast<std::streamsize>(count) * sizeof(float));
    bytes_read += in.gcount();
    return in.good();
}

int read_records(std::ifstream& in, std::vector<StyleConvWeights>& style_convs, std::vector<ToRgbWeights>& to_rgbs,
                 ncnn::Mat& const_input, int64_t& bytes_read)
{
    for (int r = 0; r < kStyleConvCount; r++)
    {
        StyleConvWeights w;
        w.style_dim = kStyleConvDims[r][0];
        w.in_channels = kStyleConvDims[r][1];
        w.out_channels = kStyleConvDims[r][2];
        const int* n = kStyleConvSizes[r];
        if (!read_array(in, w.weight, n[0], bytes_read) || !read_array(in, w.modulation_weight, n[1], bytes_read)
            || !read_array(in, w.modulation_bias, n[2], bytes_read) || !read_array(in, w.noise_weight, n[3], bytes_read)
            || !read_array(in, w.bias, n[4], bytes_read))
            return kStyleFileTooShort;
        style_convs.push_back(std::move(w));
    }
    for (int r = 0; r < kToRgbCount; r++)
    {
        ToRgbWeights w;
        w.style_dim = kToRgbDims[r][0];
        w.in_channels = kToRgbDims[r][1];
        w.out_channels = kToRgbDims[r][2];
        const int* n = kToRgbSizes[r];
        if (!read_array(in, w.weight, n[0], bytes_read) || !read_array(in, w.modulation_weight, n[1], bytes_read)
            || !read_array(in, w.modulation_bias, n[2], bytes_read) || !read_array(in, w.bias, n[3], bytes_read))
            return kStyleFileTooShort;
        to_rgbs.push_back(std::move(w));
    }

    std::vector<float> constant;
    if (!read_array(in, constant, kConstInputW * kConstInputH * kConstInputC, bytes_read))
        return kStyleFileTooShort;

    // each plane is 16 floats, already 16-byte aligned, so the reshape shares
    // and the clone gives the tensor its own storage
    ncnn::Mat flat(static_cast<int>(constant.size()), constant.data());
    const_input = flat.reshape(kConstInputW, kConstInputH, kConstInputC).clone();
    if (const_input.empty())
        return kStyleOutOfMemory;
    return kStyleReadOk;
}

} // namespace

int read_style_weights(const char* path, std::vector<StyleConvWeights>& style_convs, std::vector<ToRgbWeights>& to_rgbs,
                       ncnn::Mat& const_input, int64_t* file_bytes)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return kStyleCannotOpen;

    // read into locals so that a failure leaves the restorer as it was
    std::vector<StyleConvWeights> convs;
    std::vector<ToRgbWeights> rgbs;
    ncnn::Mat constant;
    int64_t bytes_read = 0;
    int result;
    try
    {
        convs.reserve(kStyleConvCount);
        rgbs.reserve(kToRgbCount);
        result = read_records(in, convs, rgbs, constant, bytes_read);
        if (result == kStyleReadOk)
        {
            style_convs.reserve(style_convs.size() + convs.size());
            to_rgbs.reserve(to_rgbs.size() + rgbs.size());
        }
    }
    catch (const std::bad_alloc&)
    {
        result = kStyleOutOfMemory;
    }
    if (result == kStyleFileTooShort && file_bytes)
        *file_bytes = bytes_read;
    if (result != kStyleReadOk)
        return result;

    for (size_t i = 0; i < convs.size(); i++)
        style_convs.push_back(std::move(convs[i]));
    for (size_t i = 0; i < rgbs.size(); i++)
        to_rgbs.push_back(std::move(rgbs[i]));
    const_input = constant;
    return kStyleReadOk;
}
