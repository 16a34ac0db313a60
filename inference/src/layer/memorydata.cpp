#include "memorydata.h"

#include <stdio.h>

namespace ncnn {

MemoryData::MemoryData()
{
}

int MemoryData::load_param(const ParamDict& pd)
{
    w = pd.get(0, 0);
    h = pd.get(1, 0);
    d = pd.get(11, 0);
    c = pd.get(2, 0);
    load_type = pd.get(21, 1);

    // the sizes decide how much of the weights file is read
    if (w < 0 || h < 0 || d < 0 || c < 0)
    {
        fprintf(stderr, "MemoryData size %d %d %d %d invalid\n", w, h, d, c);
        return -1;
    }
    long long count = (long long)(w ? w : 1) * (h ? h : 1) * (d ? d : 1) * (c ? c : 1);
    if (count > 0x7fffffff)
    {
        fprintf(stderr, "MemoryData size %d %d %d %d too large\n", w, h, d, c);
        return -1;
    }

    return 0;
}

int MemoryData::load_model(const ModelBin& mb)
{
    // the outermost size given decides the rank
    if (d)
        data = mb.load(w, h, d, c, load_type);
    else if (c)
        data = mb.load(w, h, c, load_type);
    else if (h)
        data = mb.load(w, h, load_type);
    else if (w)
        data = mb.load(w, load_type);
    else
    {
        // no size: a single element, left at zero
        data.create(1);
        if (!data.empty())
            data.fill(0.f);
    }

    if (data.empty())
        return -100;

    return 0;
}

int MemoryData::forward(const std::vector<Mat>& /*bottom_blobs*/, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (top_blobs.empty())
        return -1;

    top_blobs[0] = data.clone(opt.blob_allocator);
    if (top_blobs[0].empty())
        return -100;

    return 0;
}

} // namespace ncnn
