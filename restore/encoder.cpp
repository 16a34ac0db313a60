/*
 * Runs the encoder network and compares its results with one table of blob names and shapes. The
 * position in that table ties a blob to its tensor: entry 0 is the latent and entry i becomes
 * condition_maps[i - 1]. run_encoder only collects the blobs; their shapes are judged afterwards
 * by first_bad_encoder_output, which walks the same order.
 */
#include "encoder.h"

#include <stdio.h>

#include "restore_status.h"

const char kEncoderInputBlob[] = "input.1";

const EncoderOutput kEncoderOutputs[kEncoderOutputCount] = {
    {"420", {2, 512, 16, 1}},                                // latent: one row per block call
    {"440", {3, 8, 8, 256}},     {"443", {3, 8, 8, 256}},     // stage 0
    {"463", {3, 16, 16, 256}},   {"466", {3, 16, 16, 256}},   // stage 1
    {"486", {3, 32, 32, 256}},   {"489", {3, 32, 32, 256}},   // stage 2
    {"509", {3, 64, 64, 256}},   {"512", {3, 64, 64, 256}},   // stage 3
    {"532", {3, 128, 128, 128}}, {"535", {3, 128, 128, 128}}, // stage 4
    {"555", {3, 256, 256, 64}},  {"558", {3, 256, 256, 64}},  // stage 5
    {"578", {3, 512, 512, 32}},  {"581", {3, 512, 512, 32}},  // stage 6
};

namespace {

// ncnn's code for a failed allocation
const int kLibraryOutOfMemory = -100;

} // namespace

bool has_shape(const ncnn::Mat& m, const BlobShape& shape)
{
    // With a packed layout c would count groups of channels, so the sizes compare correctly only
    // at elempack 1.
    return !m.empty() && m.elemsize == 4 && m.elempack == 1 && m.dims == shape.dims && m.w == shape.w
           && m.h == shape.h && m.c == shape.c;
}

std::string describe_shape(const BlobShape& shape)
{
    char text[64];
    if (shape.dims == 2)
        snprintf(text, sizeof(text), "%d x %d", shape.w, shape.h);
    else
        snprintf(text, sizeof(text), "%d x %d x %d", shape.w, shape.h, shape.c);
    return text;
}

int run_encoder(ncnn::Extractor& ex, const ncnn::Mat& input, ncnn::Mat& latent,
                std::vector<ncnn::Mat>& condition_maps)
{
    if (ex.input(kEncoderInputBlob, input) != 0)
        return kRestoreEncoderInput;

    for (int i = 0; i < kEncoderOutputCount; i++)
    {
        ncnn::Mat blob;
        // a missing blob is reported by the library itself and stays empty
        if (ex.extract(kEncoderOutputs[i].name, blob, 0) == kLibraryOutOfMemory)
            return kRestoreOutOfMemory;
        // An empty blob is stored too, which keeps the later maps at their index. Maps are
        // appended, so condition_maps must be empty on entry.
        if (i == 0)
            latent = blob;
        else
            condition_maps.push_back(blob);
    }
    return kRestoreOk;
}

int first_bad_encoder_output(const ncnn::Mat& latent, const std::vector<ncnn::Mat>& condition_maps)
{
    if (!has_shape(latent, kEncoderOutputs[0].shape))
        return 0;
    for (int k = 0; k < kConditionMapCount; k++)
    {
        // The size is tested first so that a short list is not read past its end: with 5 maps, k =
        // 5 returns 6, the entry named "489".
        if (k >= (int)condition_maps.size() || !has_shape(condition_maps[k], kEncoderOutputs[1 + k].shape))
            return 1 + k;
    }
    return -1;
}
