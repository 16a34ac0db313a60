/*
 * Builds all-zero generator records from the size tables and writes filled ones as a bare run of
 * floats. The output holds no counts or lengths, so a reader can find an array only by its
 * position. For that reason the number of records and the length of each array are checked against
 * the tables before the data concerned is written.
 */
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

// Entry k of arrays names a vector member of the record and sizes[k] gives its length, so both
// tables must keep the same order, which is also the file's order. N is deduced from arrays; sizes
// decays to a pointer, so its length is not checked.
template<typename Record, int N>
bool write_record(FILE* fp, const Record& w, const int sizes[N], const RecordArray<Record> (&arrays)[N], const char* kind,
                  int record, std::string& error)
{
    for (int k = 0; k < N; k++)
    {
        const std::string what = std::string(kind) + " " + arrays[k].name;
        if (!write_array(fp, w.*arrays[k].member, sizes[k], what.c_str(), record, error))
            return false;
    }
    return true;
}

bool write_records(FILE* fp, const StyleRecords& r, std::string& error)
{
    // The loops below index by the table counts, so a shorter vector would be read past its end.
    if (r.style_convs.size() != (size_t)kStyleConvCount || r.to_rgbs.size() != (size_t)kToRgbCount)
    {
        error = "wrong number of records";
        return false;
    }
    for (int i = 0; i < kStyleConvCount; i++)
    {
        if (!write_record(fp, r.style_convs[i], kStyleConvSizes[i], kStyleConvArrays, "styled-convolution", i, error))
            return false;
    }
    for (int i = 0; i < kToRgbCount; i++)
    {
        if (!write_record(fp, r.to_rgbs[i], kToRgbSizes[i], kToRgbArrays, "to-RGB", i, error))
            return false;
    }
    return write_array(fp, r.const_input, kConstInputW * kConstInputH * kConstInputC, "constant", 0, error);
}

} // namespace

StyleRecords zero_style_records()
{
    StyleRecords r;
    for (int i = 0; i < kStyleConvCount; i++)
        r.style_convs.push_back(zero_style_conv(i));
    for (int i = 0; i < kToRgbCount; i++)
        r.to_rgbs.push_back(zero_to_rgb(i));
    r.const_input.assign(kConstInputW * kConstInputH * kConstInputC, 0.f);
    return r;
}

// On failure a partly written file stays at path; write_model_set passes a temporary name and
// removes it.
bool write_style_file(const std::string& path, const StyleRecords& records, std::string& error)
{
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp)
    {
        error = "cannot create " + path;
        return false;
    }
    bool ok = write_records(fp, records, error);
    // fclose comes first so that it runs even after a failed write, while the test of ok keeps the
    // earlier, more exact message.
    if (fclose(fp) != 0 && ok)
    {
        error = "write failed";
        ok = false;
    }
    if (!ok)
        error = path + ": " + error;
    return ok;
}
