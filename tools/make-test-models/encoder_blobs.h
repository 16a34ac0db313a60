// The blobs that keld reads from its encoder, in the terms the model
// builders use: the photo goes in, the latent and two condition maps per
// generator stage come out. Names and shapes are keld's own table, so a
// generated set always fits the program that reads it.
#ifndef MAKE_TEST_MODELS_ENCODER_BLOBS_H
#define MAKE_TEST_MODELS_ENCODER_BLOBS_H

#include "encoder.h"

const int kStageCount = kConditionMapCount / 2;

// two-dimensional: one row per block call
inline const EncoderOutput& latent_blob()
{
    return kEncoderOutputs[0];
}

inline const EncoderOutput& scale_map(int stage)
{
    return kEncoderOutputs[1 + 2 * stage];
}

inline const EncoderOutput& shift_map(int stage)
{
    return kEncoderOutputs[2 + 2 * stage];
}

// width and height of the stage's maps and features: 8 * 2^stage
inline int stage_size(int stage)
{
    return scale_map(stage).shape.w;
}

// half the channels of the stage's features
inline int condition_channels(int stage)
{
    return scale_map(stage).shape.c;
}

#endif // MAKE_TEST_MODELS_ENCODER_BLOBS_H
