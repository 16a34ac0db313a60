// The encoder network's contract: the blob it is fed and the blobs the
// generator needs from it, with the shapes the generator relies on.
#ifndef KELD_ENCODER_H
#define KELD_ENCODER_H

#include <string>
#include <vector>

#include "mat.h"
#include "net.h"

// The photograph is stretched to this square before it is encoded.
const int kEncoderInputSize = 512;

extern const char kEncoderInputBlob[]; // "input.1"

struct BlobShape
{
    int dims;
    int w;
    int h;
    int c; // 1 for two-dimensional blobs
};

struct EncoderOutput
{
    const char* name;
    BlobShape shape;
};

// The latent (16 rows of 512) first, then the 14 condition maps in the order
// they are extracted: scale map of stage j at 1 + 2j, its shift map at 2 + 2j.
const int kEncoderOutputCount = 15;
const int kConditionMapCount = kEncoderOutputCount - 1;
extern const EncoderOutput kEncoderOutputs[kEncoderOutputCount];

// Feeds `input` and extracts every output, 32-bit floats unpacked. Stops at
// a refused input or an allocation failure; a missing or misshapen output is
// left for check_encoder_outputs to name. Returns a RestoreStatus.
int run_encoder(ncnn::Extractor& ex, const ncnn::Mat& input, ncnn::Mat& latent,
                std::vector<ncnn::Mat>& condition_maps);

// Index into kEncoderOutputs of the first output that is missing or of
// another shape; -1 when every one matches.
int first_bad_encoder_output(const ncnn::Mat& latent, const std::vector<ncnn::Mat>& condition_maps);

// Non-empty 32-bit unpacked floats of exactly this shape.
bool has_shape(const ncnn::Mat& m, const BlobShape& shape);

// "512 x 16" or "16 x 16 x 256" (width x height [x channels])
std::string describe_shape(const BlobShape& shape);

#endif // KELD_ENCODER_H
