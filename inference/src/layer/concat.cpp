/*
 * Joins blobs of equal rank and element size along one axis by copying bytes, so the element type
 * does not matter. forward checks the inputs against the first one while it adds up the joined
 * axis, allocates the output, then fills it in one of two ways: whole channel planes when the
 * channel axis is joined, or runs within each plane otherwise. The result reaches top_blobs only
 * after the last copy.
 */
#include "concat.h"

#include <stdio.h>
#include <string.h>

namespace ncnn {

Concat::Concat()
{
    one_blob_only = false;
    support_inplace = false;
}

int Concat::load_param(const ParamDict& pd)
{
    axis = pd.get(0, 0);
    return 0;
}

namespace {

// sizes outermost first: [w], [h,w], [c,h,w], [c,d,h,w]
void sizes_of(const Mat& m, int s[4])
{
    // Only the first m.dims entries of s are written, so callers must not read past them.
    if (m.dims == 1)
    {
        s[0] = m.w;
    }
    else if (m.dims == 2)
    {
        s[0] = m.h;
        s[1] = m.w;
    }
    else if (m.dims == 3)
    {
        s[0] = m.c;
        s[1] = m.h;
        s[2] = m.w;
    }
    else
    {
        s[0] = m.c;
        s[1] = m.d;
        s[2] = m.h;
        s[3] = m.w;
    }
}

// Takes sizes in the order sizes_of writes them and reverses them, since Mat::create wants the
// innermost size first.
Mat create_output(int dims, const int s[4], size_t elemsize, Allocator* allocator)
{
    Mat m;
    if (dims == 1)
        m.create(s[0], elemsize, allocator);
    else if (dims == 2)
        m.create(s[1], s[0], elemsize, allocator);
    else if (dims == 3)
        m.create(s[2], s[1], s[0], elemsize, allocator);
    else
        m.create(s[3], s[2], s[1], s[0], elemsize, allocator);
    return m;
}

} // namespace

int Concat::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (bottom_blobs.empty())
    {
        fprintf(stderr, "Concat needs at least one input\n");
        return -1;
    }
    if (top_blobs.empty())
        top_blobs.resize(1);

    const Mat& first = bottom_blobs[0];
    const int dims = first.dims;
    const size_t elemsize = first.elemsize;
    // A negative axis counts back from the end, so -1 on a 3-D input becomes 2, the width.
    const int positive_axis = axis < 0 ? dims + axis : axis;
    if (dims < 1 || dims > 4 || positive_axis < 0 || positive_axis >= dims)
    {
        fprintf(stderr, "Concat axis %d out of range for %d-D input\n", axis, dims);
        return -1;
    }

    // ncnn assumes matching shapes; a mismatch would read or write out of
    // bounds, so it is refused
    int out_sizes[4];
    sizes_of(first, out_sizes);
    // Starts at zero because the loop below visits input 0 too and adds its size there.
    out_sizes[positive_axis] = 0;
    const int ninputs = (int)bottom_blobs.size();
    for (int i = 0; i < ninputs; i++)
    {
        const Mat& m = bottom_blobs[i];
        int s[4];
        sizes_of(m, s);
        bool ok = !m.empty() && m.dims == dims && m.elemsize == elemsize && m.elempack == 1;
        for (int k = 0; ok && k < dims; k++)
        {
            if (k != positive_axis && s[k] != out_sizes[k])
                ok = false;
        }
        if (!ok)
        {
            fprintf(stderr, "Concat input %d does not match input 0 along the other axes\n", i);
            return -1;
        }
        out_sizes[positive_axis] += s[positive_axis];
    }

    // built apart from top_blobs, which may alias an input
    Mat out = create_output(dims, out_sizes, elemsize, opt.blob_allocator);
    if (out.empty())
        return -100;

    if (dims >= 3 && positive_axis == 0)
    {
        // whole channel planes; inputs and output share the plane shape and
        // so the channel step
        const size_t plane_bytes = (size_t)out.w * out.h * out.d * elemsize;
        const int outc = out.c;
        #pragma omp parallel for num_threads(opt.num_threads)
        // Output channel q is mapped to input i and its local channel qi by subtracting channel
        // counts. With inputs of 2 and 3 channels, q = 3 becomes channel 1 of input 1. The walk
        // ends inside the list because outc is the sum of those counts.
        for (int q = 0; q < outc; q++)
        {
            int i = 0;
            int qi = q;
            while (qi >= bottom_blobs[i].c)
            {
                qi -= bottom_blobs[i].c;
                i++;
            }
            const Mat& m = bottom_blobs[i];
            memcpy((unsigned char*)out.data + out.cstep * q * elemsize,
                   (const unsigned char*)m.data + m.cstep * qi * elemsize, plane_bytes);
        }
    }
    else
    {
        // inside each channel plane the data is dense [outer][axis][inner]
        const int first_in_plane = dims >= 3 ? 1 : 0;
        // outer counts the slices before the joined axis and inner the elements behind one step of
        // it. For [c,h,w] joined on w, outer is h and inner is 1; joined on h, outer is 1 and
        // inner is w.
        size_t outer = 1;
        for (int k = first_in_plane; k < positive_axis; k++)
            outer *= out_sizes[k];
        size_t inner = 1;
        for (int k = positive_axis + 1; k < dims; k++)
            inner *= out_sizes[k];
        const size_t out_len = (size_t)out_sizes[positive_axis];
        const int channels = dims >= 3 ? out.c : 1;
        const int items = (int)(channels * outer);

        #pragma omp parallel for num_threads(opt.num_threads)
        for (int it = 0; it < items; it++)
        {
            // Splitting one flat index lets the threads share channels and outer slices alike;
            // each item writes its own stretch of out_len * inner elements.
            const int q = it / (int)outer;
            const size_t o = it % outer;
            unsigned char* dst = (unsigned char*)out.data + (out.cstep * q + o * out_len * inner) * elemsize;
            for (int i = 0; i < ninputs; i++)
            {
                const Mat& m = bottom_blobs[i];
                int s[4];
                sizes_of(m, s);
                const size_t len = (size_t)s[positive_axis];
                const unsigned char* src = (const unsigned char*)m.data + (m.cstep * q + o * len * inner) * elemsize;
                memcpy(dst, src, len * inner * elemsize);
                dst += len * inner * elemsize;
            }
        }
    }

    top_blobs[0] = out;
    return 0;
}

} // namespace ncnn
