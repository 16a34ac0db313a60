// The generator's weights file, written in the order that keld reads it:
// styled-convolution records, to-RGB records, then the learned constant.
#ifndef MAKE_TEST_MODELS_STYLE_FILE_H
#define MAKE_TEST_MODELS_STYLE_FILE_H

#include <string>
#include <vector>

#include "style_weights.h"

struct StyleRecords
{
    std::vector<StyleConvWeights> style_convs; // index = record number
    std::vector<ToRgbWeights> to_rgbs;
    std::vector<float> const_input; // 512 planes of 4 x 4
};

// Every record and array sized by keld's tables, every value 0.
StyleRecords zero_style_records();

// false with a message when the records do not match the tables or the
// file cannot be written
bool write_style_file(const std::string& path, const StyleRecords& records, std::string& error);

#endif // MAKE_TEST_MODELS_STYLE_FILE_H
