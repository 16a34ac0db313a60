// The blobs that keld reads from its encoder: the photo goes in as
// "input.1"; the latent (16 rows of 512) and two condition maps per
// generator stage come out.
#ifndef MAKE_TEST_MODELS_ENCODER_BLOBS_H
#define MAKE_TEST_MODELS_ENCODER_BLOBS_H

const char* const kInputBlob = "input.1";
const int kInputSize = 512; // 3 planes of 512 x 512, values in [-1, 1]

const char* const kLatentBlob = "420";
const int kLatentRows = 16;
const int kLatentWidth = 512;

const int kStageCount = 7;
// scale map, then shift map, of stage j, which works at 8 * 2^j square
const char* const kConditionBlobs[kStageCount][2] = {
    {"440", "443"}, {"463", "466"}, {"486", "489"}, {"509", "512"}, {"532", "535"}, {"555", "558"}, {"578", "581"},
};
// half the channels of the stage's features
const int kConditionChannels[kStageCount] = {256, 256, 256, 256, 128, 64, 32};

inline int stage_size(int stage)
{
    return 8 << stage;
}

#endif // MAKE_TEST_MODELS_ENCODER_BLOBS_H
