/*
 * Builds ready-to-run layers for tests and checks that a layer's result does not change with the
 * thread count.
 */
#include "layer_runner.h"

#include <gtest/gtest.h>

#include "modelbin.h"
#include "tensor_compare.h"

namespace support {

ncnn::Option layer_options(int threads)
{
    ncnn::Option opt;
    opt.num_threads = threads;
    opt.use_packing_layout = false;
    opt.use_fp16_storage = false;
    return opt;
}

std::unique_ptr<ncnn::Layer> make_layer(const char* type, const ncnn::ParamDict& pd, const ncnn::Mat* weights, const ncnn::Option& opt)
{
    std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer(type));
    // On each early return the unique_ptr frees the layer, so no half-built one gets out.
    if (!layer || layer->load_param(pd) != 0)
        return nullptr;
    if (weights)
    {
        ncnn::ModelBinFromMatArray mb(weights);
        if (layer->load_model(mb) != 0)
            return nullptr;
    }
    if (layer->create_pipeline(opt) != 0)
        return nullptr;
    return layer;
}

int forward_both(const ncnn::Layer& layer, const ncnn::Mat& in, ncnn::Mat& out)
{
    ncnn::Option opt = layer_options(1);
    int ret = layer.forward(in, out, opt);
    if (ret != 0)
        return ret;
    // A separate Mat keeps the one-thread result for the comparison. A mismatch is recorded as a
    // test failure, yet the function still returns 0.
    ncnn::Mat out4;
    opt.num_threads = 4;
    EXPECT_EQ(layer.forward(in, out4, opt), 0);
    EXPECT_TRUE(mats_near(out4, out, 0.f)) << "result depends on the thread count";
    return 0;
}

} // namespace support
