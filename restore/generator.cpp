/*
 * Runs the style-based generator as a loop over a fixed table of steps, from the 4 x 4 constant up
 * to 512 x 512. In each step a styled convolution makes the features, two condition maps adjust
 * half of their channels, a second convolution refines them, and the to-RGB block updates the
 * image; the first step skips the maps and the second convolution. Features and image are carried
 * from step to step in x and rgb. The return values of the blocks are not used, so the shape of
 * each tensor is what tells whether a call succeeded.
 */
#include "generator.h"

#include "encoder.h"
#include "one_shot.h"
#include "styled_conv.h"
#include "to_rgb.h"

const GeneratorBlocks kGeneratorBlocks = {styled_conv, to_rgb};

// Stage j uses records 2j, 2j+1 and to-RGB j, latent rows 2j+1 to 2j+3 and
// maps 2j, 2j+1; the 4 x 4 step uses the last record of each kind.
const GeneratorStep kGeneratorSteps[kGeneratorStepCount] = {
    // size, upsample, first conv/row, scale/shift map, second conv/row, to-RGB/row
    {4, 0, 14, 0, -1, -1, -1, -1, 7, 1},
    {8, 1, 0, 1, 0, 1, 1, 2, 0, 3},
    {16, 1, 2, 3, 2, 3, 3, 4, 1, 5},
    {32, 1, 4, 5, 4, 5, 5, 6, 2, 7},
    {64, 1, 6, 7, 6, 7, 7, 8, 3, 9},
    {128, 1, 8, 9, 8, 9, 9, 10, 4, 11},
    {256, 1, 10, 11, 10, 11, 11, 12, 5, 13},
    {512, 1, 12, 13, 12, 13, 13, 14, 6, 15},
};

namespace {

BlobShape features_shape(int w, int h, int channels)
{
    BlobShape shape = {3, w, h, channels};
    return shape;
}

int report(RestoreFailure* failure, int status, int encoder_output = -1)
{
    if (failure)
    {
        failure->status = status;
        failure->encoder_output = encoder_output;
    }
    return status;
}

// The steps index both lists without further checks, so the counts must match exactly. The
// contents of the records are not examined here.
bool records_loaded(const std::vector<StyleConvWeights>& style_convs, const std::vector<ToRgbWeights>& to_rgbs,
                    const ncnn::Mat& const_input)
{
    const BlobShape constant = {3, kConstInputW, kConstInputH, kConstInputC};
    return (int)style_convs.size() == kStyleConvCount && (int)to_rgbs.size() == kToRgbCount
           && has_shape(const_input, constant);
}

// Demodulation is on for every styled convolution. The latent row is a view into `latent`, not a
// copy, and x and out may be the same tensor, as in the second convolution of a step.
void run_styled_conv(const GeneratorBlocks& blocks, ncnn::Mat& x, const ncnn::Mat& latent, int row, int upsample,
                    ncnn::Mat& out, const StyleConvWeights& w)
{
    const ncnn::Mat latent_row = latent.row_range(row, 1);
    blocks.styled_conv(x, latent_row, upsample, 1, out, w.style_dim, w.in_channels, w.out_channels, w.weight,
                       w.modulation_weight, w.modulation_bias, w.noise_weight, w.bias);
}

void clip_to_unit_range(ncnn::Mat& rgb)
{
    ncnn::Option opt = one_shot_options();
    ncnn::ParamDict pd;
    pd.set(0, -1.f); // min
    pd.set(1, 1.f);  // max
    one_shot_forward_inplace("Clip", pd, rgb, opt);
}

} // namespace

// Splits the channels in half, changes the upper half and joins both again. At 8 x 8 the maps have
// 256 channels, so the features must have 512: channels 0 to 255 stay, and a value of 1.5 in
// channel 256 with scale 2 and shift 0.5 becomes 3.5. An odd channel count fails at the last shape
// check, because the joined tensor is one channel short.
int transform_features(ncnn::Mat& features, const ncnn::Mat& scale, const ncnn::Mat& shift)
{
    const int half = features.c / 2;
    const BlobShape half_shape = features_shape(features.w, features.h, half);
    if (features.empty() || !has_shape(scale, half_shape) || !has_shape(shift, half_shape))
        return kRestoreOutOfMemory;

    // views over the features' storage, no copy
    const ncnn::Mat lower = features.channel_range(0, half);
    const ncnn::Mat upper = features.channel_range(half, half);

    ncnn::Mat transformed;
    // The product goes into a new tensor because `upper` shares the features' storage; writing
    // there would break the promise that a failure leaves them unchanged.
    binary_multiply(upper, scale, transformed);
    if (!has_shape(transformed, half_shape))
        return kRestoreOutOfMemory;

    binary_add(transformed, shift, transformed);
    if (!has_shape(transformed, half_shape))
        return kRestoreOutOfMemory;

    ncnn::Mat joined;
    {
        ncnn::Option opt = one_shot_options();
        ncnn::ParamDict pd;
        pd.set(0, 0); // axis: channels
        std::vector<ncnn::Mat> inputs(2);
        inputs[0] = lower;
        inputs[1] = transformed;
        one_shot_forward_list("Concat", pd, inputs, joined, opt);
    }
    if (!has_shape(joined, features_shape(features.w, features.h, features.c)))
        return kRestoreOutOfMemory;

    // Replaces the features only now that nothing can fail any more. The views above point into
    // the old storage and must not be used after this line.
    features = joined;
    return kRestoreOk;
}

int run_generator(const ncnn::Mat& latent, const std::vector<ncnn::Mat>& condition_maps,
                  const std::vector<StyleConvWeights>& style_convs, const std::vector<ToRgbWeights>& to_rgbs,
                  const ncnn::Mat& const_input, const GeneratorBlocks& blocks, ncnn::Mat& out,
                  RestoreFailure* failure)
{
    // Passing this check guarantees 16 latent rows and 14 maps, which covers the highest row (15)
    // and map (13) in the step table.
    const int bad_output = first_bad_encoder_output(latent, condition_maps);
    if (bad_output >= 0)
        return report(failure, kRestoreEncoderBlob, bad_output);
    if (!records_loaded(style_convs, to_rgbs, const_input))
        return report(failure, kRestoreNotLoaded);

    // the 4 x 4 step reads the constant through a shared reference and
    // writes its result elsewhere, so the constant itself never changes
    ncnn::Mat constant = const_input;
    ncnn::Mat x;
    ncnn::Mat rgb;
    for (int s = 0; s < kGeneratorStepCount; s++)
    {
        const GeneratorStep& step = kGeneratorSteps[s];

        const StyleConvWeights& first = style_convs[step.first_conv];
        // The conditional yields a reference, not a copy, since both choices are plain non-const
        // tensors; the block's parameter needs that, and const_input itself would not fit it.
        run_styled_conv(blocks, s == 0 ? constant : x, latent, step.first_row, step.upsample, x, first);
        if (!has_shape(x, features_shape(step.size, step.size, first.out_channels)))
            return report(failure, kRestoreOutOfMemory);

        if (step.scale_map >= 0)
        {
            const int status = transform_features(x, condition_maps[step.scale_map], condition_maps[step.shift_map]);
            if (status != kRestoreOk)
                return report(failure, status);
        }

        if (step.second_conv >= 0)
        {
            const StyleConvWeights& second = style_convs[step.second_conv];
            run_styled_conv(blocks, x, latent, step.second_row, 0, x, second);
            if (!has_shape(x, features_shape(step.size, step.size, second.out_channels)))
                return report(failure, kRestoreOutOfMemory);
        }

        // The row used here is also the first row of the next step: the 8 x 8 step ends with row 3
        // and the 16 x 16 step starts with it.
        const ToRgbWeights& w = to_rgbs[step.to_rgb];
        const ncnn::Mat latent_row = latent.row_range(step.to_rgb_row, 1);
        blocks.to_rgb(x, latent_row, rgb, w.style_dim, w.in_channels, w.out_channels, w.weight, w.modulation_weight,
                      w.modulation_bias, w.bias);
        // The side doubles with each step, so an image the block left untouched is caught: at size
        // 16 it would still be 8 x 8.
        if (!has_shape(rgb, features_shape(step.size, step.size, 3)))
            return report(failure, kRestoreOutOfMemory);
    }

    // Only the final image is clipped; the earlier ones go into the next to-RGB call with their
    // full range.
    clip_to_unit_range(rgb);
    out = rgb;
    return report(failure, kRestoreOk);
}
