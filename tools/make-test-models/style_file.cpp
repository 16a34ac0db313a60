#include "style_file.h"

#include <stdio.h>

namespace {

bool write_array(FILE* fp, const std::vector<float>& values, int expected, const char* what, int record,
                 std::string& error)
{
    if (values.size() != (size_t)expected)
    {
        error = std::string(what) + " of record " + std::to_string(record) + " holds " + std::to_string(values.size())
                + " floats, the table says " + std::to_string(expected);
        return false;
    }
    // the file's floats are little-endian, as this machine's are
    if (!values.empty() && fwrite(values.data(), sizeof(float), values.size(), fp) != values.size())
    {
        error = "write failed";
        return false;
    }
    return true;
}

bool write_records(FILE* fp, const StyleRecords& r, std::string& error)
{
    if (r.style_convs.size() != (size_t)kStyleConvCount || r.to_rgbs.size() != (size_t)kToRgbCount)
    {
        error = "wrong number of records";
        return false;
    }
    for (int i = 0; i < kStyleConvCount; i++)
    {
        const StyleConvWeights& w = r.style_convs[i];
        const int* n = kStyleConvSizes[i];
        if (!write_array(fp, w.weight, n[0], "styled-convolution weight", i, error)
            || !write_array(fp, w.modulation_weight, n[1], "styled-convolution modulation_weight", i, error)
            || !write_array(fp, w.modulation_bias, n[2], "styled-convolution modulation_bias", i, error)
            || !write_array(fp, w.noise_weight, n[3], "styled-convolution noise_weight", i, error)
            || !write_array(fp, w.bias, n[4], "styled-convolution bias", i, error))
            return false;
    }
    for (int i = 0; i < kToRgbCount; i++)
    {
        const ToRgbWeights& w = r.to_rgbs[i];
        const int* n = kToRgbSizes[i];
        if (!write_array(fp, w.weight, n[0], "to-RGB weight", i, error)
            || !write_array(fp, w.modulation_weight, n[1], "to-RGB modulation_weight", i, error)
            || !write_array(fp, w.modulation_bias, n[2], "to-RGB modulation_bias", i, error)
            || !write_array(fp, w.bias, n[3], "to-RGB bias", i, error))
            return false;
    }
    return write_array(fp, r.const_input, kConstInputW * kConstInputH * kConstInputC, "constant", 0, error);
}

} // namespace

StyleRecords zero_style_records()
{
    StyleRecords r;
    for (int i = 0; i < kStyleConvCount; i++)
    {
        StyleConvWeights w;
        w.style_dim = kStyleConvDims[i][0];
        w.in_channels = kStyleConvDims[i][1];
        w.out_channels = kStyleConvDims[i][2];
        const int* n = kStyleConvSizes[i];
        w.weight.assign(n[0], 0.f);
        w.modulation_weight.assign(n[1], 0.f);
        w.modulation_bias.assign(n[2], 0.f);
        w.noise_weight.assign(n[3], 0.f);
        w.bias.assign(n[4], 0.f);
        r.style_convs.push_back(std::move(w));
    }
    for (int i = 0; i < kToRgbCount; i++)
    {
        ToRgbWeights w;
        w.style_dim = kToRgbDims[i][0];
        w.in_channels = kToRgbDims[i][1];
        w.out_channels = kToRgbDims[i][2];
        const int* n = kToRgbSizes[i];
        w.weight.assign(n[0], 0.f);
        w.modulation_weight.assign(n[1], 0.f);
        w.modulation_bias.assign(n[2], 0.f);
        w.bias.assign(n[3], 0.f);
        r.to_rgbs.push_back(std::move(w));
    }
    r.const_input.assign(kConstInputW * kConstInputH * kConstInputC, 0.f);
    return r;
}

bool write_style_file(const std::string& path, const StyleRecords& records, std::string& error)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
    {
        error = "cannot create " + path;
        return false;
    }
    bool ok = write_records(fp, records, error);
    if (fclose(fp) != 0 && ok)
    {
        error = "write failed";
        ok = false;
    }
    if (!ok)
        error = path + ": " + error;
    return ok;
}
