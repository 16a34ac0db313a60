// The generator's weights file: a bare run of little-endian floats whose
// meaning comes from four tables built into the program.
#ifndef KELD_STYLE_WEIGHTS_H
#define KELD_STYLE_WEIGHTS_H

#include <stdint.h>

#include <vector>

#include "mat.h"

struct StyleConvWeights
{
    int style_dim;
    int in_channels;
    int out_channels;
    std::vector<float> weight;            // [out][in][3][3]
    std::vector<float> modulation_weight; // [in][style_dim]
    std::vector<float> modulation_bias;   // [in]
    std::vector<float> noise_weight;      // [1]
    std::vector<float> bias;              // [out]
};

struct ToRgbWeights
{
    int style_dim;
    int in_channels;
    int out_channels;                     // 3: red, green, blue
    std::vector<float> weight;            // [out][in], a 1 x 1 kernel
    std::vector<float> modulation_weight; // [in][style_dim]
    std::vector<float> modulation_bias;   // [in]
    std::vector<float> bias;              // [out]
};

const int kStyleConvCount = 15;
const int kToRgbCount = 8;

// (style_dim, in_channels, out_channels) per record, and the float count of
// each array in field order. Records 2j, 2j+1 and to-RGB j serve stage j;
// the last of each kind serves the 4 x 4 step.
extern const int kStyleConvDims[kStyleConvCount][3];
extern const int kStyleConvSizes[kStyleConvCount][5];
extern const int kToRgbDims[kToRgbCount][3];
extern const int kToRgbSizes[kToRgbCount][4];

// The arrays of a record in file order, with the names that messages use;
// kStyleConvSizes and kToRgbSizes list their float counts in this order.
template<typename Record>
struct RecordArray
{
    std::vector<float> Record::*member;
    const char* name;
};
extern const RecordArray<StyleConvWeights> kStyleConvArrays[5];
extern const RecordArray<ToRgbWeights> kToRgbArrays[4];

// Record r of its kind with the tables' dimensions and every array holding
// its count of zeros.
StyleConvWeights zero_style_conv(int r);
ToRgbWeights zero_to_rgb(int r);

// The learned constant: 512 planes of 4 x 4, after all records.
const int kConstInputW = 4;
const int kConstInputH = 4;
const int kConstInputC = 512;

// Bytes that a complete weights file holds; any bytes after them are ignored.
const int64_t kStyleFileBytes = 112701340;

enum StyleReadResult
{
    kStyleReadOk = 0,
    kStyleCannotOpen = -1,
    kStyleFileTooShort = -2, // a truncated file would silently give zero weights
    kStyleOutOfMemory = -3,
};

// Appends the 15 and 8 records and replaces const_input. On any failure
// none of the three is touched; for a short file *file_bytes (when given)
// receives the file's length. Prints nothing.
int read_style_weights(const char* path, std::vector<StyleConvWeights>& style_convs, std::vector<ToRgbWeights>& to_rgbs,
                       ncnn::Mat& const_input, int64_t* file_bytes = 0);

#endif // KELD_STYLE_WEIGHTS_H
