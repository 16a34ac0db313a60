/*
 * Loads the generator's weights from a headerless file, where position alone says what a float
 * means. The size tables fix how much each array takes, and the member tables fix the order of
 * arrays within a record. Reading goes through the style convolutions, then the to-RGB records,
 * then the constant, and stops at the first short read. Results are gathered in locals and handed
 * to the caller only after everything has succeeded.
 */
#include "style_weights.h"

#include <fstream>
#include <new>

// Within the stages, a record's output channels are the next record's input channels, so a changed
// row must still fit its neighbours.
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

// The counts follow from the dimensions: out x in x 9, in x style_dim, in, 1, out. For {512, 512,
// 256} that is 256 x 512 x 9 = 1179648, 512 x 512 = 262144, 512, 1 and 256. Together with the
// to-RGB records and the constant, the floats number 26614991 + 1552152 + 8192 = 28175335, which
// times 4 is kStyleFileBytes.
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

// in_channels equals the output of the second style convolution of the same stage, such as 256 for
// stage 4.
const int kToRgbDims[kToRgbCount][3] = {
    {512, 512, 3}, {512, 512, 3}, {512, 512, 3}, {512, 512, 3},
    {512, 256, 3}, {512, 128, 3}, {512, 64, 3},  {512, 512, 3},
};

const int kToRgbSizes[kToRgbCount][4] = {
    {1536, 262144, 512, 3}, {1536, 262144, 512, 3}, {1536, 262144, 512, 3}, {1536, 262144, 512, 3},
    {768, 131072, 256, 3},  {384, 65536, 128, 3},   {192, 32768, 64, 3},    {1536, 262144, 512, 3},
};

// This order is the file's layout. Swapping two entries here and their counts would leave the
// total length unchanged, so the length check would not notice the misread weights.
const RecordArray<StyleConvWeights> kStyleConvArrays[5] = {
    {&StyleConvWeights::weight, "weight"},
    {&StyleConvWeights::modulation_weight, "modulation_weight"},
    {&StyleConvWeights::modulation_bias, "modulation_bias"},
    {&StyleConvWeights::noise_weight, "noise_weight"},
    {&StyleConvWeights::bias, "bias"},
};

const RecordArray<ToRgbWeights> kToRgbArrays[4] = {
    {&ToRgbWeights::weight, "weight"},
    {&ToRgbWeights::modulation_weight, "modulation_weight"},
    {&ToRgbWeights::modulation_bias, "modulation_bias"},
    {&ToRgbWeights::bias, "bias"},
};

namespace {

// N is deduced from `arrays` alone; `sizes` decays to a pointer, so the compiler does not check
// that its row has N entries.
template<typename Record, int N>
Record zero_record(const int dims[3], const int sizes[N], const RecordArray<Record> (&arrays)[N])
{
    Record w;
    w.style_dim = dims[0];
    w.in_channels = dims[1];
    w.out_channels = dims[2];
    for (int k = 0; k < N; k++)
        (w.*arrays[k].member).assign(sizes[k], 0.f);
    return w;
}

} // namespace

StyleConvWeights zero_style_conv(int r)
{
    return zero_record(kStyleConvDims[r], kStyleConvSizes[r], kStyleConvArrays);
}

ToRgbWeights zero_to_rgb(int r)
{
    return zero_record(kToRgbDims[r], kToRgbSizes[r], kToRgbArrays);
}

namespace {

// Fills the sized array with one bulk read; false once the file ran out.
bool read_array(std::ifstream& in, std::vector<float>& array, int64_t& bytes_read)
{
    // A short read sets the stream's fail state, while a read that ends exactly at the end of the
    // file does not. For a 100-byte file the first read asks for 9437184 bytes, adds 100 to the
    // count and returns false.
    in.read(reinterpret_cast<char*>(array.data()), static_cast<std::streamsize>(array.size()) * sizeof(float));
    bytes_read += in.gcount();
    return in.good();
}

template<typename Record, int N>
bool read_record(std::ifstream& in, Record& w, const RecordArray<Record> (&arrays)[N], int64_t& bytes_read)
{
    for (int k = 0; k < N; k++)
    {
        if (!read_array(in, w.*arrays[k].member, bytes_read))
            return false;
    }
    return true;
}

int read_records(std::ifstream& in, std::vector<StyleConvWeights>& style_convs, std::vector<ToRgbWeights>& to_rgbs,
                 ncnn::Mat& const_input, int64_t& bytes_read)
{
    for (int r = 0; r < kStyleConvCount; r++)
    {
        // The record is sized from the tables first, because the read takes its length from each
        // array's size.
        StyleConvWeights w = zero_style_conv(r);
        if (!read_record(in, w, kStyleConvArrays, bytes_read))
            return kStyleFileTooShort;
        style_convs.push_back(std::move(w));
    }
    for (int r = 0; r < kToRgbCount; r++)
    {
        ToRgbWeights w = zero_to_rgb(r);
        if (!read_record(in, w, kToRgbArrays, bytes_read))
            return kStyleFileTooShort;
        to_rgbs.push_back(std::move(w));
    }

    std::vector<float> constant(kConstInputW * kConstInputH * kConstInputC, 0.f);
    if (!read_array(in, constant, bytes_read))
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
            // Room in the caller's vectors is made while bad_alloc can still be caught; the
            // appends below then need no allocation and cannot stop halfway.
            style_convs.reserve(style_convs.size() + convs.size());
            to_rgbs.reserve(to_rgbs.size() + rgbs.size());
        }
    }
    catch (const std::bad_alloc&)
    {
        result = kStyleOutOfMemory;
    }
    // The count includes the partial last read, so here it is what the file held.
    if (result == kStyleFileTooShort && file_bytes)
        *file_bytes = bytes_read;
    if (result != kStyleReadOk)
        return result;

    for (size_t i = 0; i < convs.size(); i++)
        style_convs.push_back(std::move(convs[i]));
    for (size_t i = 0; i < rgbs.size(); i++)
        to_rgbs.push_back(std::move(rgbs[i]));
    // Shares the storage by reference count; the tensor outlives the local.
    const_input = constant;
    return kStyleReadOk;
}
