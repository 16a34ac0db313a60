// Uses the installed headers and library through ncnn's public API only:
// builds a layer by type name, loads a small graph and weights from memory,
// runs it and checks the result. Exit status 0 when everything matched.
#include "allocator.h"
#include "blob.h"
#include "cpu.h"
#include "datareader.h"
#include "gpu.h"
#include "layer.h"
#include "layer_type.h"
#include "mat.h"
#include "modelbin.h"
#include "net.h"
#include "option.h"
#include "paramdict.h"
#include "platform.h"

#include <math.h>
#include <stdio.h>

static int failures = 0;

static void check(bool ok, const char* what)
{
    if (!ok)
    {
        fprintf(stderr, "consumer: %s\n", what);
        failures++;
    }
}

int main()
{
    ncnn::Layer* conv = ncnn::create_layer("Convolution");
    check(conv != 0, "create_layer(\"Convolution\") gave no layer");
    delete conv;
    check(ncnn::LayerType::Convolution == 6, "LayerType::Convolution is not 6");

    // in (2x2, 2 channels) -> 1x1 convolution to one channel with bias -> leaky ReLU
    const char* graph =
        "7767517\n"
        "3 3\n"
        "Input in0 0 1 in0 0=2 1=2 2=2\n"
        "Convolution conv 1 1 in0 c 0=1 1=1 5=1 6=2\n"
        "ReLU relu 1 1 c out 0=1.000000e-01\n";
    // tag 0 (raw fp32), weights 1 and -2, then the bias 0.5
    static const float weights[] = {0.f, 1.f, -2.f, 0.5f};

    ncnn::Net net;
    net.opt.num_threads = 1;
    check(net.load_param_mem(graph) == 0, "load_param_mem failed");
    check(net.load_model((const unsigned char*)weights) == sizeof(weights), "load_model did not consume the weights");

    ncnn::Mat in(2, 2, 2);
    for (int i = 0; i < 4; i++)
    {
        in.channel(0)[i] = (float)i;
        in.channel(1)[i] = 1.f;
    }
    ncnn::Extractor ex = net.create_extractor();
    ex.input("in0", in);
    ncnn::Mat out;
    check(ex.extract("out", out) == 0, "extract failed");
    check(out.dims == 3 && out.w == 2 && out.h == 2 && out.c == 1, "wrong output shape");
    if (failures == 0)
    {
        for (int i = 0; i < 4; i++)
        {
            float v = i * 1.f - 2.f + 0.5f;
            float want = v < 0 ? v * 0.1f : v;
            check(fabsf(out[i] - want) < 1e-6f, "wrong output value");
        }
    }

    check(ncnn::get_gpu_count() >= 0, "negative gpu count");

    if (failures == 0)
        printf("consumer: ok\n");
    return failures == 0 ? 0 : 1;
}
