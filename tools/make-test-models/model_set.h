// A complete set of keld's model files: the encoder graph and weights and
// the generator's weights file.
#ifndef MAKE_TEST_MODELS_MODEL_SET_H
#define MAKE_TEST_MODELS_MODEL_SET_H

#include <stdint.h>

#include <string>

#include "graph_builder.h"
#include "style_file.h"

struct ModelSet
{
    GraphBuilder encoder;
    StyleRecords style;
};

// A generator that reproduces the encoder's input photo: stage 6 carries the
// photo in its shift map and passes it through one centre tap and the last
// to-RGB step; everything else contributes zero.
ModelSet make_identity_set();

// Weights of realistic scale behind an encoder of a real one's cost (a
// U-Net of 3 x 3 convolutions), with noise on; the same seed gives the same files.
ModelSet make_random_set(uint64_t seed);

// Writes encoder.param, encoder.bin and style.bin into folder, which is
// created when missing; each file appears whole or not at all.
bool write_model_set(const ModelSet& set, const std::string& folder, std::string& error);

#endif // MAKE_TEST_MODELS_MODEL_SET_H
