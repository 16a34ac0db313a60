/*
 * Runs a convolution as tiled matrix products spread over threads. make_plan groups output pixels
 * into panels of 16 and panels into blocks, and may split the output channels into parts; a task
 * is one block and one part. Within a task, taps are taken KC at a time: the block's input is
 * packed into the thread's own buffer, then gemm_tile_avx2 multiplies it with the weight rows,
 * leaving partial sums in dst for the next group. The workspace holds the tap offset table, then
 * the per-thread buffers, and must be sized for the same problem and thread count.
 */
#include "conv_gemm_avx2.h"

#include <algorithm>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "conv_activation_avx2.h"
#include "gemm_avx2.h"
#include "im2col_avx2.h"

namespace ncnn {

namespace {

// taps per packed block: a 16-column panel of KC taps stays in L1
const int KC = 256;
// panels per task: the weight rows of one K block are reused this often
const int PANELS_PER_BLOCK = 8;

size_t round_up(size_t n, size_t m)
{
    return (n + m - 1) / m * m;
}

struct Plan
{
    int K;
    int npanels;
    int nblocks;
    int rows_per_part;
    int mparts;
    size_t thread_floats; // packed panels of up to KC taps, per thread
};

Plan make_plan(const ConvGemmProblem& p, int num_threads)
{
    Plan plan;
    plan.K = p.inch * p.kernel_w * p.kernel_h;
    const int N = p.outw * p.outh;
    plan.npanels = (N + 15) / 16;
    plan.nblocks = (plan.npanels + PANELS_PER_BLOCK - 1) / PANELS_PER_BLOCK;

    // split the output channels when there are too few pixel blocks to keep
    // every thread busy; parts hold whole 6-row tiles
    int mparts = 1;
    while (plan.nblocks * mparts < 4 * num_threads && p.outch / (mparts * 2) >= 24)
        mparts *= 2;
    int rows = (p.outch + mparts - 1) / mparts;
    rows = (rows + GEMM_TILE_ROWS - 1) / GEMM_TILE_ROWS * GEMM_TILE_ROWS;
    plan.rows_per_part = rows;
    // Rounding up to whole tiles can reduce the number of parts, so they are counted again. With
    // 64 channels in two parts, 32 rows become 36, and the parts hold 36 and 28.
    plan.mparts = (p.outch + rows - 1) / rows;

    // 16 floats of room for the packer's spill, whole cache lines per thread
    const size_t kc = std::min(KC, plan.K);
    plan.thread_floats = round_up(kc * 16 * PANELS_PER_BLOCK + 16, 16);
    return plan;
}

size_t tap_table_floats(const ConvGemmProblem& p)
{
    const size_t K = (size_t)p.inch * p.kernel_w * p.kernel_h;
    // Rounded to 64 bytes so that the thread buffers behind the table start on a cache line, given
    // an aligned workspace.
    return round_up(K * sizeof(size_t), 64) / sizeof(float);
}

} // namespace

size_t conv_gemm_workspace_floats(const ConvGemmProblem& p, int num_threads)
{
    Plan plan = make_plan(p, num_threads);
    return tap_table_floats(p) + plan.thread_floats * num_threads;
}

void conv_gemm_avx2(const ConvGemmProblem& p, float* workspace, int num_threads)
{
    const Plan plan = make_plan(p, num_threads);
    const int K = plan.K;
    const int N = p.outw * p.outh;
    const int kk_taps = p.kernel_w * p.kernel_h;

    // input offset of every tap relative to a window origin
    size_t* tap = (size_t*)workspace;
    for (int q = 0; q < p.inch; q++)
    {
        for (int ky = 0; ky < p.kernel_h; ky++)
        {
            for (int kx = 0; kx < p.kernel_w; kx++)
            {
                // Same order as the weights, so tap + k0 and weight + k0 refer to the same tap.
                tap[q * kk_taps + ky * p.kernel_w + kx] = q * p.in_cstep + (size_t)ky * p.dilation_h * p.in_w + (size_t)kx * p.dilation_w;
            }
        }
    }
    float* thread_space = workspace + tap_table_floats(p);

    const bool vector_act = conv_activation_has_vector_form(p.act.type);
    const int ntasks = plan.nblocks * plan.mparts;

    #pragma omp parallel for schedule(dynamic) num_threads(num_threads)
    for (int t = 0; t < ntasks; t++)
    {
        // consecutive tasks share a pixel block, so its input stays cached
        const int block = t / plan.mparts;
        const int part = t % plan.mparts;
        const int m0 = part * plan.rows_per_part;
        const int m1 = std::min(p.outch, m0 + plan.rows_per_part);
        const int panel0 = block * PANELS_PER_BLOCK;
        const int panel1 = std::min(plan.npanels, panel0 + PANELS_PER_BLOCK);

#ifdef _OPENMP
        float* packed = thread_space + plan.thread_floats * omp_get_thread_num();
#else
        float* packed = thread_space;
#endif

        // The runs depend on pixel positions and not on taps, so one set serves every group of
        // taps.
        Im2colRun runs[PANELS_PER_BLOCK][16];
        int nruns[PANELS_PER_BLOCK];
        for (int pn = panel0; pn < panel1; pn++)
        {
            const int first = pn * 16;
            const int n = std::min(16, N - first);
            nruns[pn - panel0] = im2col_panel_runs(first, n, p.outw, p.in_w, p.stride_w, p.stride_h, runs[pn - panel0]);
        }

        // Groups must run in order: the first starts from the bias, later ones add to dst, and the
        // activation waits for the last, since it must not be applied to a partial sum.
        for (int k0 = 0; k0 < K; k0 += KC)
        {
            const int kn = std::min(KC, K - k0);
            const bool first_k = k0 == 0;
            const bool last_k = k0 + kn == K;

            for (int pn = panel0; pn < panel1; pn++)
            {
                float* b = packed + (size_t)(pn - panel0) * kn * 16;
                im2col_pack_panel_avx2(p.src, tap + k0, kn, runs[pn - panel0], nruns[pn - panel0], b);
            }

            for (int pn = panel0; pn < panel1; pn++)
            {
                const float* b = packed + (size_t)(pn - panel0) * kn * 16;
                const int first = pn * 16;
                const int n = std::min(16, N - first);
                for (int m = m0; m < m1; m += GEMM_TILE_ROWS)
                {
                    const int rows = std::min((int)GEMM_TILE_ROWS, m1 - m);
                    gemm_tile_avx2(rows, p.weight + (size_t)m * K + k0, K, b, kn,
                                   p.dst + m * p.out_cstep + first, p.out_cstep, n,
                                   p.bias ? p.bias + m : 0, !first_k,
                                   last_k && vector_act ? &p.act : 0);
                }
            }
        }

        // Sigmoid and mish run here, once the sums are complete, over just the pixels and channels
        // of this task, which no other task writes. N = 100 has 7 panels, so the range is cut at
        // 100 instead of 112.
        if (!vector_act)
        {
            const int first = panel0 * 16;
            const int n = std::min(N, panel1 * 16) - first;
            for (int m = m0; m < m1; m++)
                conv_activate_run(p.dst + m * p.out_cstep + first, n, p.act);
        }
    }
}

} // namespace ncnn
