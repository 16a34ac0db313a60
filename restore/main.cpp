// keld: restores a face photograph with an encoder network and a style-based
// generator, and writes the 512 x 512 result.
#include <stdio.h>

#include <iostream>
#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "face_restorer.h"
#include "gpu.h"
#include "mat.h"

namespace {

const char kParamPath[] = "./models/encoder.param";
const char kBinPath[] = "./models/encoder.bin";
const char kStylePath[] = "./models/style.bin";

// The generator's planes (red, green, blue in [-1, 1]) as an 8-bit BGR image.
void to_output_image(const ncnn::Mat& result, cv::Mat& float_image, cv::Mat& output_image)
{
    float_image = cv::Mat::zeros(result.h, result.w, CV_32FC3);
    const float* r = result.channel(0);
    const float* g = result.channel(1);
    const float* b = result.channel(2);
    for (int y = 0; y < result.h; y++)
    {
        cv::Vec3f* row = float_image.ptr<cv::Vec3f>(y);
        for (int x = 0; x < result.w; x++)
        {
            const int i = y * result.w + x;
            row[x][0] = (b[i] + 1.0f) * 0.5f;
            row[x][1] = (g[i] + 1.0f) * 0.5f;
            row[x][2] = (r[i] + 1.0f) * 0.5f;
        }
    }
    float_image.convertTo(output_image, CV_8UC3, 255.0, 0.0);
}

bool write_image(const char* outputpath, const cv::Mat& output_image)
{
    try
    {
        if (cv::imwrite(outputpath, output_image, std::vector<int>()))
            return true;
        fprintf(stderr, "keld: could not write %s\n", outputpath);
    }
    catch (const cv::Exception& e)
    {
        // raised for an extension that has no writer
        fprintf(stderr, "keld: could not write %s: %s\n", outputpath, e.err.c_str());
    }
    return false;
}

// Restores and writes; the result and the images are released on return,
// before the restorer is.
int restore_and_write(const FaceRestorer& restorer, const cv::Mat& image, const char* outputpath)
{
    ncnn::Mat result;
    RestoreFailure failure;
    if (restorer.restore(image, result, &failure) != kRestoreOk)
    {
        fprintf(stderr, "%s", restore_failure_message(failure).c_str());
        return -1;
    }

    cv::Mat float_image;
    cv::Mat output_image;
    to_output_image(result, float_image, output_image);
    if (!write_image(outputpath, output_image))
        return -1;

    std::cout << "Saved restored face to " << outputpath << std::endl;
    return 0;
}

int run(const cv::Mat& image, const char* outputpath)
{
    FaceRestorer restorer;
    if (restorer.load(kParamPath, kBinPath, kStylePath) != 0)
    {
        fprintf(stderr, "keld.load failed\n");
        return -1;
    }

    std::cout << "Restoring face..." << std::endl;
    return restore_and_write(restorer, image, outputpath);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        // argv[0] can be missing when the program is started without one
        fprintf(stderr, "Usage: %s [imagepath] [outputpath]\n", argc > 0 ? argv[0] : "keld");
        return -1;
    }

    const char* imagepath = argv[1];
    const char* outputpath = argc > 2 ? argv[2] : "restored.png";

    cv::Mat image = cv::imread(imagepath, cv::IMREAD_COLOR);
    if (image.empty())
    {
        fprintf(stderr, "cv::imread %s failed\n", imagepath);
        return -1;
    }
    // the bilinear resize to the encoder's input needs two columns and two rows
    if (image.cols < 2 || image.rows < 2)
    {
        fprintf(stderr, "keld: %s is %d x %d pixels; a photograph must be at least 2 x 2 pixels\n", imagepath,
                image.cols, image.rows);
        return -1;
    }

#if NCNN_VULKAN
    ncnn::create_gpu_instance();
#endif

    int status = -1;
    try
    {
        status = run(image, outputpath);
    }
    catch (const std::bad_alloc&)
    {
        // the restorer is gone by now, so the teardown order holds
        fprintf(stderr, "keld: not enough memory to finish the run\n");
    }
    catch (const cv::Exception& e)
    {
        // the image library raises its own error when it cannot allocate
        fprintf(stderr, "keld: %s\n", e.err.c_str());
    }

#if NCNN_VULKAN
    ncnn::destroy_gpu_instance();
#endif

    image.release();
    return status;
}
