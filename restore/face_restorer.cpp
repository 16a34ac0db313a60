/*
 * Ties the encoder and the generator together for one photograph at a time. The constructor fixes
 * the backend options, load fills the network and the generator's records, and restore then turns
 * an image into normalised input, encoder blobs and finally the generated planes. That order
 * matters, because the options must be set before the graph is loaded. restore is const and makes
 * a new extractor for each call, so no tensors carry over from one image to the next.
 */
#include "face_restorer.h"

#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "backend_choice.h"
#include "encoder.h"
#include "gpu.h"

namespace {

const float kMean = 127.5f;
// the float nearest 1/127.5 (bits 3C008081), so that 0..255 maps to -1..1
const float kNorm = 0.007843137718737125f;

std::vector<std::string> library_device_names()
{
    std::vector<std::string> names;
#if NCNN_VULKAN
    const int count = ncnn::get_gpu_count();
    for (int i = 0; i < count; i++)
        names.push_back(ncnn::get_gpu_info(i).device_name());
#endif
    return names;
}

// A crop of a wider image is refused as well: its rows are further apart than width x 3 bytes, so
// isContinuous is false.
bool image_usable(const cv::Mat& image)
{
    // the resize reads two neighbouring columns and rows, and takes each row
    // to be exactly width x 3 bytes
    return !image.empty() && image.type() == CV_8UC3 && image.isContinuous() && image.cols >= 2 && image.rows >= 2;
}

} // namespace

FaceRestorer::FaceRestorer()
{
    for (int i = 0; i < 3; i++)
    {
        mean_vals[i] = kMean;
        norm_vals[i] = kNorm;
    }

    // Only the presence of the variables counts, so ORVEN_NCNN_CPU=0 forces the CPU too. The
    // device query is passed as a function so that a forced CPU never runs it.
    const BackendChoice choice
        = choose_backend(getenv("ORVEN_NCNN_CPU") != 0, getenv("ORVEN_NCNN_FORCE_GPU") != 0, library_device_names);
    for (const std::string& line : choice.lines)
        fprintf(stderr, "%s", line.c_str());

    // the library reads both when it loads the graph
    net.opt.use_vulkan_compute = choice.backend == kComputeVulkan;
    net.opt.num_threads = 4;
}

// The network has to be released while the GPU instance still exists; main destroys the instance
// only after run has returned and its local restorer is gone.
FaceRestorer::~FaceRestorer()
{
    style_convs.clear();
    to_rgbs.clear();
    net.clear();
}

int FaceRestorer::load(const char* param_path, const char* bin_path, const char* style_path)
{
    // The graph comes first because load_model fills the layers that load_param creates.
    if (net.load_param(param_path) < 0)
    {
        fprintf(stderr, "open param file %s failed\n", param_path);
        return -1;
    }
    if (net.load_model(bin_path) < 0)
    {
        fprintf(stderr, "open bin file %s failed\n", bin_path);
        return -1;
    }

    int64_t file_bytes = 0;
    const int result = read_style_weights(style_path, style_convs, to_rgbs, const_input, &file_bytes);
    // A short file or lack of memory gets its own message first; the general line follows for
    // every failure.
    if (result != kStyleReadOk)
    {
        if (result == kStyleFileTooShort)
            fprintf(stderr, "style file %s is too short: it has %lld bytes, the generator needs %lld\n", style_path,
                    (long long)file_bytes, (long long)kStyleFileBytes);
        else if (result == kStyleOutOfMemory)
            fprintf(stderr, "not enough memory for the %lld bytes of style file %s\n", (long long)kStyleFileBytes,
                    style_path);
        fprintf(stderr, "open style file %s failed!\n", style_path);
        return -1;
    }
    return 0;
}

int FaceRestorer::restore(const cv::Mat& image, ncnn::Mat& out, RestoreFailure* failure,
                          const GeneratorBlocks& blocks) const
{
    RestoreFailure unused;
    // Gives run_restore a valid reference even when the caller passes no failure, and the reset
    // below clears what an earlier call left in it.
    RestoreFailure& result = failure ? *failure : unused;
    result.status = kRestoreOk;
    result.encoder_output = -1;
    try
    {
        result.status = run_restore(image, out, result, blocks);
    }
    catch (const std::bad_alloc&)
    {
        // the tensors of the call are gone by now; `out` is only assigned at the end
        result.status = kRestoreOutOfMemory;
        result.encoder_output = -1;
    }
    return result.status;
}

int FaceRestorer::run_restore(const cv::Mat& image, ncnn::Mat& out, RestoreFailure& failure,
                              const GeneratorBlocks& blocks) const
{
    if (!image_usable(image))
        return kRestoreBadImage;

    // Both sides are scaled to 512 independently, so the aspect ratio is not kept. The channel
    // swap puts red in plane 0.
    ncnn::Mat input = ncnn::Mat::from_pixels_resize(image.data, ncnn::Mat::PIXEL_BGR2RGB, image.cols, image.rows,
                                                    kEncoderInputSize, kEncoderInputSize);
    if (input.empty())
        return kRestoreOutOfMemory;
    input.substract_mean_normalize(mean_vals, norm_vals);

    ncnn::Extractor ex = net.create_extractor();
    ncnn::Mat latent;
    std::vector<ncnn::Mat> condition_maps;
    const int status = run_encoder(ex, input, latent, condition_maps);
    if (status != kRestoreOk)
        return status;

    return run_generator(latent, condition_maps, style_convs, to_rgbs, const_input, blocks, out, &failure);
}
