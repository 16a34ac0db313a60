#include "binaryop.h"

#include <stdio.h>

#include <algorithm>

#include "kernels/binaryop_kernels.h"

namespace ncnn {

BinaryOp::BinaryOp()
{
    one_blob_only = false;
    support_inplace = false;
}

int BinaryOp::load_param(const ParamDict& pd)
{
    op_type = pd.get(0, 0);
    with_scalar = pd.get(1, 0);
    b = pd.get(2, 0.f);

    if (op_type < 0 || op_type >= BINARYOP_OP_COUNT)
    {
        fprintf(stderr, "BinaryOp unsupported op_type %d\n", op_type);
        return -1;
    }

    // the scalar form has one input and works in place
    one_blob_only = with_scalar != 0;
    support_inplace = with_scalar != 0;

    return 0;
}

namespace {

// elements per work item when a whole channel plane is one run
const size_t CHUNK = 16384;

bool usable(const Mat& m)
{
    return !m.empty() && m.elemsize == 4 && m.elempack == 1 && m.dims >= 1 && m.dims <= 4;
}

// An input seen in the output's index space: element (x, y, z, q) is at
// data + q*sc + z*sd + y*sh + x, and an axis of size 1 repeats.
struct Operand
{
    const float* data;
    int w, h, d, c;
    size_t sh, sd, sc;
};

// Gives the lower-rank input x the output's rank the way ncnn does, by
// comparing it with the other input's original shape.
Operand expand(const Mat& x, const Mat& other, int outdims)
{
    Operand o;
    o.data = (const float*)x.data;
    o.w = x.w;
    o.h = x.h;
    o.d = x.d;
    o.c = x.c;
    o.sh = (size_t)x.w;
    o.sd = (size_t)x.w * x.h;
    o.sc = x.cstep;

    if (x.dims == 1 && outdims == 2)
    {
        if (x.w == other.h)
        {
            // one value per row
            o.w = 1;
            o.h = x.w;
            o.sh = 1;
        }
    }
    else if (x.dims == 1 && outdims >= 3)
    {
        if (x.w == other.c)
        {
            // one value per channel
            o.w = 1;
            o.c = x.w;
            o.sc = 1;
        }
    }
    else if (x.dims == 2 && outdims == 3)
    {
        // w runs along the output's h, h along its channels
        o.w = 1;
        o.h = x.w;
        o.c = x.h;
        o.sh = 1;
        o.sc = (size_t)x.w;
    }
    else if (x.dims == 2 && outdims == 4)
    {
        o.w = 1;
        o.h = 1;
        o.d = x.w;
        o.c = x.h;
        o.sd = 1;
        o.sc = (size_t)x.w;
    }
    else if (x.dims == 3 && outdims == 4)
    {
        o.w = 1;
        o.h = x.w;
        o.d = x.h;
        o.c = x.c;
        o.sh = 1;
        o.sd = (size_t)x.w;
    }
    return o;
}

const float* row_at(const Operand& o, int q, int z, int y)
{
    return o.data + (o.c == 1 ? 0 : q * o.sc) + (o.d == 1 ? 0 : z * o.sd) + (o.h == 1 ? 0 : y * o.sh);
}

// true when the channel plane of o is one run of the output's plane: dense
// (step 1) or a single repeated value (step 0)
bool plane_is_run(const Operand& o, int outw, int outh, int outd, int* step)
{
    if (o.w == 1 && o.h == 1 && o.d == 1)
    {
        *step = 0;
        return true;
    }
    bool same = o.w == outw && o.h == outh && o.d == outd;
    bool dense = (o.h == 1 || o.sh == (size_t)o.w) && (o.d == 1 || o.sd == (size_t)o.w * o.h);
    *step = 1;
    return same && dense;
}

Mat create_output(int dims, int w, int h, int d, int c, Allocator* allocator)
{
    Mat m;
    if (dims == 1)
        m.create(w, 4u, allocator);
    else if (dims == 2)
        m.create(w, h, 4u, allocator);
    else if (dims == 3)
        m.create(w, h, c, 4u, allocator);
    else
        m.create(w, h, d, c, 4u, allocator);
    return m;
}

} // namespace

int BinaryOp::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (top_blobs.empty())
        top_blobs.resize(1);

    if (with_scalar)
    {
        if (bottom_blobs.empty())
            return -1;
        Mat m = bottom_blobs[0].clone(opt.blob_allocator);
        if (m.empty())
            return -100;
        int ret = forward_inplace(m, opt);
        if (ret == 0)
            top_blobs[0] = m;
        return ret;
    }

    if (bottom_blobs.size() < 2)
    {
        fprintf(stderr, "BinaryOp needs two inputs, got %d\n", (int)bottom_blobs.size());
        return -1;
    }

    const Mat& A = bottom_blobs[0];
    const Mat& B = bottom_blobs[1];
    if (!usable(A) || !usable(B))
    {
        fprintf(stderr, "BinaryOp inputs must be non-empty fp32 tensors\n");
        return -1;
    }

    const int outdims = std::max(A.dims, B.dims);
    const Operand a = expand(A, B, outdims);
    const Operand bb = expand(B, A, outdims);

    const int outw = std::max(a.w, bb.w);
    const int outh = std::max(a.h, bb.h);
    const int outd = std::max(a.d, bb.d);
    const int outc = std::max(a.c, bb.c);

    // ncnn reads past the smaller input here; refuse instead
    const int sizes[4][2] = {{a.w, bb.w}, {a.h, bb.h}, {a.d, bb.d}, {a.c, bb.c}};
    for (int i = 0; i < 4; i++)
    {
        if (sizes[i][0] != sizes[i][1] && sizes[i][0] != 1 && sizes[i][1] != 1)
        {
            fprintf(stderr, "BinaryOp shapes %dx%dx%dx%d and %dx%dx%dx%d do not broadcast\n",
                    A.w, A.h, A.d, A.c, B.w, B.h, B.d, B.c);
            return -1;
        }
    }

    // built apart from top_blobs so that an output aliasing an input still
    // reads the input's values
    Mat out = create_output(outdims, outw, outh, outd, outc, opt.blob_allocator);
    if (out.empty())
        return -100;

    const int type = op_type;
    const size_t plane = (size_t)outw * outh * outd;
    int a_step = 1;
    int b_step = 1;
    if (plane_is_run(a, outw, outh, outd, &a_step) && plane_is_run(bb, outw, outh, outd, &b_step))
    {
        const int nchunk = (int)((plane + CHUNK - 1) / CHUNK);
        const int items = outc * nchunk;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int it = 0; it < items; it++)
        {
            const int q = it / nchunk;
            const size_t begin = (size_t)(it % nchunk) * CHUNK;
            const size_t n = std::min(CHUNK, plane - begin);
            const float* ap = row_at(a, q, 0, 0) + begin * a_step;
            const float* bp = row_at(bb, q, 0, 0) + begin * b_step;
            float* outp = (float*)out.data + out.cstep * q + begin;
            binaryop_run(type, ap, a_step, bp, b_step, outp, n);
        }
    }
    else
    {
        a_step = a.w == 1 ? 0 : 1;
        b_step = bb.w == 1 ? 0 : 1;
        const int rows = outc * outd * outh;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int r = 0; r < rows; r++)
        {
            const int y = r % outh;
            const int z = (r / outh) % outd;
            const int q = r / (outh * outd);
            float* outp = (float*)out.data + out.cstep * q + ((size_t)z * outh + y) * outw;
            binaryop_run(type, row_at(a, q, z, y), a_step, row_at(bb, q, z, y), b_step, outp, (size_t)outw);
        }
    }

    top_blobs[0] = out;
    return 0;
}

int BinaryOp::forward_inplace(Mat& bottom_top_blob, const Option& opt) const
{
    if (!usable(bottom_top_blob))
    {
        fprintf(stderr, "BinaryOp input must be a non-empty fp32 tensor\n");
        return -1;
    }

    Mat& m = bottom_top_blob;
    const int type = op_type;
    const float scalar = b;
    const size_t plane = (size_t)m.w * m.h * m.d;
    const int nchunk = (int)((plane + CHUNK - 1) / CHUNK);
    const int items = m.c * nchunk;
    #pragma omp parallel for num_threads(opt.num_threads)
    for (int it = 0; it < items; it++)
    {
        const int q = it / nchunk;
        const size_t begin = (size_t)(it % nchunk) * CHUNK;
        const size_t n = std::min(CHUNK, plane - begin);
        float* p = (float*)m.data + m.cstep * q + begin;
        binaryop_run(type, p, 1, &scalar, 0, p, n);
    }
    return 0;
}

} // namespace ncnn
