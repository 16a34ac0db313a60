/*
 * Resizes tensors in width and height. The two forward overloads only settle the target size, one
 * from fixed sizes or scales and the other from a second input, then call resize, which picks a
 * path by rank and resize_type. make_taps computes the sampling positions once per axis, and the
 * threads share them read-only. Nearest gathers elements directly, while bilinear and bicubic on
 * 3-D input go through resize_separable, which resamples along w before combining rows along h.
 */
#include "interp.h"

#include <omp.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "kernels/fp32_input.h"
#include "kernels/interp_kernels.h"

namespace ncnn {

Interp::Interp()
{
    one_blob_only = true;
    support_inplace = false;
}

int Interp::load_param(const ParamDict& pd)
{
    resize_type = pd.get(0, 0);
    height_scale = pd.get(1, 1.f);
    width_scale = pd.get(2, 1.f);
    output_height = pd.get(3, 0);
    output_width = pd.get(4, 0);
    dynamic_target_size = pd.get(5, 0);
    align_corner = pd.get(6, 0);
    size_expr = pd.get(9, std::string());

    if (resize_type < 0 || resize_type > 3)
    {
        fprintf(stderr, "unsupported resize type %d\n", resize_type);
        return -1;
    }
    if (!size_expr.empty())
    {
        fprintf(stderr, "Interp size_expr is not supported\n");
        return -1;
    }

    // ncnn chooses the forward overload by this flag, and the reference tensor reaches only the
    // overload that takes vectors.
    if (dynamic_target_size)
        one_blob_only = false;

    return 0;
}

namespace {

// output rows per work item of a separable resize
const int CHUNK_ROWS = 16;

// sampling of one axis: K taps per output sample (1 for nearest)
struct Taps
{
    int K;
    // Output sample i owns the K entries from K * i on, in both arrays; wt stays empty for
    // nearest.
    std::vector<int> ofs;
    std::vector<float> wt;
};

// S is the source length and D the output length of the axis. nearest_step matters only to
// nearest, align_corner only to the other two.
void make_taps(int resize_type, int S, int D, int align_corner, float nearest_step, Taps& t)
{
    if (resize_type == 1)
    {
        t.K = 1;
        t.ofs.resize(D);
        interp_nearest_taps(S, D, nearest_step, t.ofs.data());
        return;
    }
    t.K = resize_type == 2 ? 2 : 4;
    t.ofs.resize((size_t)t.K * D);
    t.wt.resize((size_t)t.K * D);
    if (resize_type == 2)
        interp_linear_taps(S, D, align_corner, t.ofs.data(), t.wt.data());
    else
        interp_cubic_taps(S, D, align_corner, t.ofs.data(), t.wt.data());
}

// Bilinear or bicubic resize of every channel of a 3-D tensor. Work items
// are bands of output rows; each band resizes the source rows it uses along
// w once, into a buffer of its thread, then combines them along h.
int resize_separable(const Mat& src, Mat& dst, const Taps& xt, const Taps& yt, const Option& opt)
{
    const int w = src.w;
    const int h = src.h;
    const int outw = dst.w;
    const int outh = dst.h;
    const int K = xt.K;
    const int nthreads = std::max(1, opt.num_threads);
    // A band needs at most K source rows per output row and never more than h distinct ones.
    // Bicubic could use 4 * 16 = 64, but a source of 40 rows caps it at 40.
    const int max_rows = std::min(K * CHUNK_ROWS, h);

    // Each thread owns one channel of both scratch tensors, picked by its thread number, so bands
    // need no locking. rowbuf holds rows already resized along w, and slotbuf tells where each
    // source row went.
    Mat rowbuf(outw, max_rows, nthreads, 4u, opt.workspace_allocator);
    Mat slotbuf(h, 1, nthreads, sizeof(int), opt.workspace_allocator);
    if (rowbuf.empty() || slotbuf.empty())
        return -100;

    const int nchunk = (outh + CHUNK_ROWS - 1) / CHUNK_ROWS;
    // Bands of all channels form one flat loop, which keeps threads busy when channels are few.
    // With 2 channels and 40 output rows there are 3 bands per channel, the last of 8 rows, and 6
    // items.
    const int items = src.c * nchunk;
    const int* xofs = xt.ofs.data();
    const float* xwt = xt.wt.data();
    const int* yofs = yt.ofs.data();
    const float* ywt = yt.wt.data();

    #pragma omp parallel for num_threads(nthreads)
    for (int it = 0; it < items; it++)
    {
        const int tid = omp_get_thread_num();
        float* buf = rowbuf.channel(tid);
        int* slot = slotbuf.channel(tid);

        const int q = it / nchunk;
        const int y0 = (it % nchunk) * CHUNK_ROWS;
        const int y1 = std::min(outh, y0 + CHUNK_ROWS);

        // Only source rows from lo to hi are touched by this band, so slot is indexed relative to
        // lo and reset just over that span. The reset is needed because the thread's previous band
        // may have belonged to another channel.
        int lo = h;
        int hi = -1;
        for (int i = K * y0; i < K * y1; i++)
        {
            lo = std::min(lo, yofs[i]);
            hi = std::max(hi, yofs[i]);
        }
        for (int r = lo; r <= hi; r++)
            slot[r - lo] = -1;

        const float* sp = src.channel(q);
        int used = 0;
        for (int i = K * y0; i < K * y1; i++)
        {
            const int r = yofs[i];
            // A slot of 0 or more means that an earlier tap has already resized this row. Buffer
            // rows are handed out in order of first use, so used cannot exceed max_rows.
            if (slot[r - lo] >= 0)
                continue;
            slot[r - lo] = used;
            interp_horizontal(sp + (size_t)r * w, xofs, xwt, K, buf + (size_t)used * outw, outw);
            used++;
        }

        float* dp = dst.channel(q);
        for (int y = y0; y < y1; y++)
        {
            const float* rows[4];
            // Translates source rows into buffer rows: with lo 10, source row 12 is looked up in
            // slot[2], and if it was the second row resized, its data starts at buf + outw.
            for (int k = 0; k < K; k++)
                rows[k] = buf + (size_t)slot[yofs[K * y + k] - lo] * outw;
            interp_vertical(rows, ywt + K * y, K, dp + (size_t)y * outw, outw);
        }
    }

    return 0;
}

} // namespace

int Interp::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    int w = bottom_blob.w;
    int h = bottom_blob.h;
    // The w of a 1-D blob counts its values, which become channels, so the scales must see a plane
    // of 1 x 1.
    if (bottom_blob.dims == 1)
    {
        w = 1;
        h = 1;
    }

    int outw = output_width;
    int outh = output_height;
    // One missing size is enough for both to come from the scales. The product is truncated, so 5
    // * 1.5 gives 7.
    if (outw == 0 || outh == 0)
    {
        outw = (int)(w * width_scale);
        outh = (int)(h * height_scale);
    }

    return resize(bottom_blob, top_blob, outw, outh, opt);
}

int Interp::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (bottom_blobs.size() < 2)
    {
        fprintf(stderr, "Interp with dynamic_target_size needs two inputs\n");
        return -1;
    }
    if (top_blobs.empty())
        top_blobs.resize(1);

    const Mat& reference_blob = bottom_blobs[1];
    return resize(bottom_blobs[0], top_blobs[0], reference_blob.w, reference_blob.h, opt);
}

int Interp::resize(const Mat& bottom_blob, Mat& top_blob, int outw, int outh, const Option& opt) const
{
    if (check_fp32_input(bottom_blob, "Interp") != 0)
        return -1;
    if (bottom_blob.dims == 4)
    {
        fprintf(stderr, "Interp does not resize 4-D tensors\n");
        return -1;
    }
    if (outw <= 0 || outh <= 0)
    {
        fprintf(stderr, "Interp output size %d x %d is empty\n", outw, outh);
        return -1;
    }

    const int w = bottom_blob.w;
    const int h = bottom_blob.h;

    // the result is assembled in `out` and assigned last: top_blob may be
    // bottom_blob itself, whose storage others may still hold
    if (bottom_blob.dims == 1)
    {
        Mat out(outw, outh, w, 4u, opt.blob_allocator);
        if (out.empty())
            return -100;
        const float* ptr = bottom_blob;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int q = 0; q < w; q++)
        {
            Mat plane = out.channel(q);
            plane.fill(ptr[q]);
        }
        top_blob = out;
        return 0;
    }

    if (bottom_blob.dims == 2)
    {
        // only the width changes
        if (outw == w)
        {
            top_blob = bottom_blob;
            return 0;
        }

        Mat out(outw, h, 4u, opt.blob_allocator);
        if (out.empty())
            return -100;
        if (resize_type == 0)
        {
            out.fill(0.f);
            top_blob = out;
            return 0;
        }

        Taps xt;
        // Without a fixed width the step follows the scale itself, not the truncated size: width 5
        // at scale 1.5 steps by 0.667, while 5 / 7 would be 0.714.
        const float ws = output_width ? w / (float)outw : 1.f / width_scale;
        make_taps(resize_type, w, outw, align_corner, ws, xt);

        #pragma omp parallel for num_threads(opt.num_threads)
        for (int y = 0; y < h; y++)
        {
            // K is 1 only for nearest, which has no weights and just copies the chosen elements.
            if (xt.K == 1)
                interp_gather(bottom_blob.row(y), xt.ofs.data(), out.row(y), outw);
            else
                interp_horizontal(bottom_blob.row(y), xt.ofs.data(), xt.wt.data(), xt.K, out.row(y), outw);
        }
        top_blob = out;
        return 0;
    }

    if (outw == w && outh == h)
    {
        top_blob = bottom_blob;
        return 0;
    }

    const int channels = bottom_blob.c;
    Mat out(outw, outh, channels, 4u, opt.blob_allocator);
    if (out.empty())
        return -100;

    if (resize_type == 0)
    {
        // ncnn leaves the new tensor unwritten; zeros at least are defined
        out.fill(0.f);
        top_blob = out;
        return 0;
    }

    Taps xt;
    Taps yt;
    const float ws = output_width ? w / (float)outw : 1.f / width_scale;
    const float hs = output_height ? h / (float)outh : 1.f / height_scale;
    make_taps(resize_type, w, outw, align_corner, ws, xt);
    make_taps(resize_type, h, outh, align_corner, hs, yt);

    if (resize_type == 1)
    {
        // Every output row of every channel is its own work item: with outh 10, item 23 is channel
        // 2, row 3.
        const int rows = channels * outh;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int r = 0; r < rows; r++)
        {
            const int q = r / outh;
            const int y = r % outh;
            const float* sp = (const float*)bottom_blob.data + bottom_blob.cstep * q + (size_t)yt.ofs[y] * w;
            float* dp = (float*)out.data + out.cstep * q + (size_t)y * outw;
            interp_gather(sp, xt.ofs.data(), dp, outw);
        }
        top_blob = out;
        return 0;
    }

    int ret = resize_separable(bottom_blob, out, xt, yt, opt);
    // On failure top_blob has not been touched yet.
    if (ret != 0)
        return ret;

    top_blob = out;
    return 0;
}

} // namespace ncnn
