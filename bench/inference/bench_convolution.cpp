// The generator's 23 convolutions, each run as a fresh layer (create,
// load_param, load_model, create_pipeline, forward, destroy_pipeline) at
// its real shape, timed beside OpenBLAS sgemm on the same machine.
//
//   bench_convolution [threads] [runs]     defaults: 4 threads, 5 runs
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench_timing.h"
#include "layer.h"
#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"

#if BENCH_HAVE_OPENBLAS
extern "C" {
// declared here so that the build does not depend on which cblas.h the
// system's alternatives point at
void cblas_sgemm(int order, int transa, int transb, int m, int n, int k, float alpha,
                 const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc);
void openblas_set_num_threads(int num_threads);
}
#endif

namespace {

using bench::median;
using bench::now_seconds;

// Kernels and maps are square, so one number gives each. Padding is not stored: run_fresh_layer
// derives it from kernel.
struct ConvShape
{
    int inch;
    int outch;
    int kernel;
    int size; // input and output are size x size
};

// in the generator's order: per stage the two 3x3 convolutions, then to-RGB
std::vector<ConvShape> generator_convolutions()
{
    std::vector<ConvShape> list;
    list.push_back({512, 512, 3, 4});
    list.push_back({512, 3, 1, 4});
    // Seven stages of three entries follow the two above, 2 + 7 * 3 = 23 in all. The two arrays
    // are read in step by s, so they must keep the same length as the loop.
    const int sizes[] = {8, 16, 32, 64, 128, 256, 512};
    const int channels[] = {512, 512, 512, 512, 256, 128, 64};
    int inch = 512;
    for (int s = 0; s < 7; s++)
    {
        list.push_back({inch, channels[s], 3, sizes[s]});
        list.push_back({channels[s], channels[s], 3, sizes[s]});
        list.push_back({channels[s], 3, 1, sizes[s]});
        // The next stage's first convolution reads this stage's channels: size 128 starts with
        // 512->256, size 256 with 256->128.
        inch = channels[s];
    }
    return list;
}

double direct_flops(const ConvShape& c)
{
    // One multiply and one add per weight and output pixel. The leading 2.0 keeps the product in
    // double: 512->512, 3x3 at size 64 gives about 19.3e9, too large for an int.
    return 2.0 * c.outch * c.inch * c.kernel * c.kernel * c.size * c.size;
}

// fixed-seed values in [-scale, scale]
void fill_random(float* p, size_t n, uint64_t seed, float scale)
{
    uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
    for (size_t i = 0; i < n; i++)
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves the top 24 bits, which a float holds exactly. Dividing by 2^24 gives
        // [0, 1), stretched to [-1, 1) before scaling; 2^23 becomes 0.5 and then 0.
        p[i] = ((float)(s >> 40) / (float)(1 << 24) * 2.f - 1.f) * scale;
    }
}

// Built once before any timing and passed by const reference, so every pass works on the same
// data.
struct Prepared
{
    ConvShape shape;
    // Kernel weights first, then one bias per output channel; ModelBinFromMatArray hands them out
    // in array order.
    ncnn::Mat weights[2];
    ncnn::Mat input;
};

Prepared prepare(const ConvShape& c, int index)
{
    Prepared p;
    p.shape = c;
    const int weight_size = c.outch * c.inch * c.kernel * c.kernel;
    p.weights[0].create(weight_size);
    p.weights[1].create(c.outch);
    p.input.create(c.size, c.size, c.inch);
    // One over the root of the inputs per output value keeps results near the input's magnitude:
    // 512 channels at 3x3 give 1 / sqrt(4608), about 0.015.
    fill_random(p.weights[0], weight_size, 3 * index + 1, 1.f / sqrtf((float)c.inch * c.kernel * c.kernel));
    fill_random(p.weights[1], c.outch, 3 * index + 2, 0.5f);
    // A Mat may have padding between channels, so each channel is filled through its own pointer,
    // with its own seed.
    for (int q = 0; q < c.inch; q++)
        fill_random(p.input.channel(q), (size_t)c.size * c.size, 1000003ull * (3 * index + 3) + q, 1.f);
    return p;
}

// one fresh layer from creation to destruction; seconds, or -1 on failure
double run_fresh_layer(const Prepared& p, const ncnn::Option& opt)
{
    const ConvShape& c = p.shape;
    // The clock starts before the layer exists, so any weight preparation in load_model or
    // create_pipeline counts towards the result.
    const double start = now_seconds();

    ncnn::Layer* layer = ncnn::create_layer("Convolution");
    ncnn::ParamDict pd;
    pd.set(0, c.outch);
    pd.set(1, c.kernel);
    // Half the kernel, rounded down, keeps the map size: 3x3 pads by 1, 1x1 by 0.
    pd.set(4, c.kernel / 2);
    pd.set(5, 1);
    pd.set(6, c.outch * c.inch * c.kernel * c.kernel);
    // Each step runs only if the one before returned 0, while the teardown below runs either way.
    int ret = layer->load_param(pd);
    if (ret == 0)
        ret = layer->load_model(ncnn::ModelBinFromMatArray(p.weights));
    if (ret == 0)
        ret = layer->create_pipeline(opt);
    ncnn::Mat out;
    if (ret == 0)
        ret = layer->forward(p.input, out, opt);
    layer->destroy_pipeline(opt);
    delete layer;
    // Released before the clock is read, so that freeing the output is timed too.
    out.release();

    const double seconds = now_seconds() - start;
    return ret == 0 ? seconds : -1.0;
}

#if BENCH_HAVE_OPENBLAS
// median sgemm GFLOPS of M = N = K = n
double sgemm_gflops(int n, int num_threads, int runs)
{
    openblas_set_num_threads(num_threads);
    std::vector<float> a((size_t)n * n), b((size_t)n * n), c((size_t)n * n);
    fill_random(a.data(), a.size(), 11, 1.f);
    fill_random(b.data(), b.size(), 12, 1.f);
    std::vector<double> times;
    for (int r = 0; r <= runs; r++)
    {
        const double start = now_seconds();
        // row-major, no transposes
        cblas_sgemm(101, 111, 111, n, n, n, 1.f, a.data(), n, b.data(), n, 0.f, c.data(), n);
        const double t = now_seconds() - start;
        if (r > 0) // the first run warms up
            times.push_back(t);
    }
    // An n x n product takes 2n^3 operations: about 17.2e9 for n = 2048, so a median of 0.1 s
    // reads as 172 GFLOPS.
    return 2.0 * n * n * n / median(times) * 1e-9;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, which the check below turns into the usage
    // message.
    const int num_threads = argc > 1 ? atoi(argv[1]) : 4;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    if (num_threads < 1 || runs < 1)
    {
        fprintf(stderr, "usage: %s [threads >= 1] [runs >= 1]\n", argv[0]);
        return 2;
    }

    ncnn::Option opt;
    opt.num_threads = num_threads;
    // forward is called directly, with no Net to convert layouts, so these options match the
    // unpacked float Mats that prepare makes.
    opt.use_packing_layout = false;
    opt.use_fp16_storage = false;

#if BENCH_HAVE_OPENBLAS
    const int sgemm_n = 2048;
    const double ceiling = sgemm_gflops(sgemm_n, num_threads, runs);
#endif

    const std::vector<ConvShape> shapes = generator_convolutions();
    std::vector<Prepared> prepared;
    for (size_t i = 0; i < shapes.size(); i++)
        prepared.push_back(prepare(shapes[i], (int)i));

    // the first pass warms up caches, pages and the thread pool
    std::vector<std::vector<double> > times(shapes.size());
    for (int r = 0; r <= runs; r++)
    {
        // Each pass visits all layers, which spreads one layer's samples over the whole run, so a
        // short disturbance touches few of them.
        for (size_t i = 0; i < prepared.size(); i++)
        {
            const double t = run_fresh_layer(prepared[i], opt);
            if (t < 0)
            {
                fprintf(stderr, "convolution %zu failed\n", i);
                return 1;
            }
            if (r > 0)
                times[i].push_back(t);
        }
    }

    printf("%d threads, median of %d runs, each convolution a fresh layer\n", num_threads, runs);
    printf("%3s %-6s %-16s %-9s %10s %9s\n", "#", "kernel", "channels", "size", "ms", "GFLOPS");
    double total_seconds = 0;
    double total_flops = 0;
    for (size_t i = 0; i < shapes.size(); i++)
    {
        const ConvShape& c = shapes[i];
        const double t = median(times[i]);
        const double flops = direct_flops(c);
        total_seconds += t;
        total_flops += flops;
        char channels[32], size[32];
        snprintf(channels, sizeof(channels), "%d->%d", c.inch, c.outch);
        snprintf(size, sizeof(size), "%dx%d", c.size, c.size);
        printf("%3zu %dx%-4d %-16s %-9s %10.3f %9.1f\n", i + 1, c.kernel, c.kernel, channels, size, t * 1e3, flops / t * 1e-9);
    }
    // Total work over the sum of the medians, not the mean of the rows: 2 G in 0.1 s and 1 G in
    // 0.2 s make 10 GFLOPS, not 12.5.
    const double gflops = total_flops / total_seconds * 1e-9;
    printf("total: %.4f s, %.1f GFLOPS (direct-convolution FLOPs: %.2f G)\n", total_seconds, gflops, total_flops * 1e-9);
#if BENCH_HAVE_OPENBLAS
    printf("sgemm (OpenBLAS, M=N=K=%d, %d threads): %.1f GFLOPS\n", sgemm_n, num_threads, ceiling);
    // The convolution side counts direct-method operations whatever the layer really computes, so
    // the ratio can exceed 1.
    printf("ratio: %.2f\n", gflops / ceiling);
#else
    printf("sgemm: not measured (built without OpenBLAS)\n");
#endif
    return 0;
}
