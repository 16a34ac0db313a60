// The restorer of one run: input normalisation, the generator's weight
// records and constant, and the encoder network.
#ifndef KELD_FACE_RESTORER_H
#define KELD_FACE_RESTORER_H

#include <vector>

#include <opencv2/core.hpp>

#include "generator.h"
#include "mat.h"
#include "net.h"
#include "restore_status.h"
#include "style_weights.h"

class FaceRestorer
{
public:
    // Chooses the encoder's backend and prints the backend lines.
    FaceRestorer();
    ~FaceRestorer();

    // Loads the encoder graph, its weights and the generator weights, in
    // this order, stopping at the first failure with a message. 0 or -1.
    int load(const char* param_path, const char* bin_path, const char* style_path);

    // Restores `image` (8-bit BGR, at least 2 x 2) into `out`: 512 x 512,
    // 3 planes red, green, blue, values in [-1, 1]. Returns a RestoreStatus;
    // on failure `out` is left as it was and `failure` says why.
    int restore(const cv::Mat& image, ncnn::Mat& out, RestoreFailure* failure = 0,
                const GeneratorBlocks& blocks = kGeneratorBlocks) const;

    float mean_vals[3];
    float norm_vals[3];
    std::vector<StyleConvWeights> style_convs;
    std::vector<ToRgbWeights> to_rgbs;
    ncnn::Mat const_input;
    ncnn::Net net;

private:
    FaceRestorer(const FaceRestorer&);
    FaceRestorer& operator=(const FaceRestorer&);

    int run_restore(const cv::Mat& image, ncnn::Mat& out, RestoreFailure& failure,
                    const GeneratorBlocks& blocks) const;
};

#endif // KELD_FACE_RESTORER_H
