// The style-based generator: the learned 4 x 4 constant, then seven stages
// up to 512 x 512, each driven by latent rows and two condition maps.
#ifndef KELD_GENERATOR_H
#define KELD_GENERATOR_H

#include <vector>

#include "mat.h"
#include "restore_status.h"
#include "style_weights.h"

// The blocks the generator calls; tests put recorders in their place.
typedef int (*StyledConvBlock)(ncnn::Mat& x, const ncnn::Mat& latent_row, int upsample, int demodulate,
                               ncnn::Mat& out, int style_dim, int in_channels, int out_channels,
                               const std::vector<float>& weight, const std::vector<float>& modulation_weight,
                               const std::vector<float>& modulation_bias, const std::vector<float>& noise_weight,
                               const std::vector<float>& bias);
typedef int (*ToRgbBlock)(const ncnn::Mat& x, const ncnn::Mat& latent_row, ncnn::Mat& skip, int style_dim,
                          int in_channels, int out_channels, const std::vector<float>& weight,
                          const std::vector<float>& modulation_weight, const std::vector<float>& modulation_bias,
                          const std::vector<float>& bias);

struct GeneratorBlocks
{
    StyledConvBlock styled_conv;
    ToRgbBlock to_rgb;
};

// styled_conv and to_rgb
extern const GeneratorBlocks kGeneratorBlocks;

// One row per step: which weight record and which latent row each block call
// gets. -1 marks a call the step does not make.
struct GeneratorStep
{
    int size;         // width and height of the step's features
    int upsample;     // 1: the first styled convolution doubles its input
    int first_conv;   // record in style_convs
    int first_row;    // latent row
    int scale_map;    // condition map that scales the upper half of the channels
    int shift_map;    // condition map added to it
    int second_conv;  // record in style_convs
    int second_row;
    int to_rgb;       // record in to_rgbs
    int to_rgb_row;
};

// The 4 x 4 step on the constant first, then stages 0 to 6.
const int kGeneratorStepCount = 8;
extern const GeneratorStep kGeneratorSteps[kGeneratorStepCount];

// Side of the generated image.
const int kGeneratedSize = 512;

// Channels [half, 2 half) of `features` become v * scale + shift, with the
// maps of half channels; the lower half is kept. kRestoreOutOfMemory when a
// tensor is missing or has another shape, and then `features` is unchanged.
int transform_features(ncnn::Mat& features, const ncnn::Mat& scale, const ncnn::Mat& shift);

// Runs the whole generator, clipped to [-1, 1], into `out`. The encoder
// outputs and the records are checked first, and every tensor a step makes
// before the next step reads it; on any failure `out` is left as it was.
// Returns a RestoreStatus; `failure` (when given) also names a bad blob.
int run_generator(const ncnn::Mat& latent, const std::vector<ncnn::Mat>& condition_maps,
                  const std::vector<StyleConvWeights>& style_convs, const std::vector<ToRgbWeights>& to_rgbs,
                  const ncnn::Mat& const_input, const GeneratorBlocks& blocks, ncnn::Mat& out,
                  RestoreFailure* failure = 0);

#endif // KELD_GENERATOR_H
