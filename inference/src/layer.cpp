/*
 * Supplies the default behaviour of a layer and builds layers from a static registry. The load and
 * pipeline hooks succeed without doing anything, and the forward calls fall back on cloning the
 * input and running the in-place form. A derived class therefore has to override either forward
 * or, with support_inplace set, forward_inplace, in the single or the vector form its callers use.
 * The factory functions find a row by name or index and hand it to make, which stamps the new
 * object with that row's identity.
 */
#include "layer.h"

#include <string.h>

#include "layer_declaration.h"

namespace ncnn {

Layer::Layer()
{
    one_blob_only = false;
    support_inplace = false;
    support_vulkan = false;
    support_packing = false;
    support_bf16_storage = false;
    support_fp16_storage = false;
    support_int8_storage = false;
    support_tensor_storage = false;
    support_vulkan_packing = false;
    support_any_packing = false;
    support_vulkan_any_packing = false;
    support_batch = false;
    support_reserved_00 = false;
    support_reserved_0 = false;
    support_reserved_1 = false;
    support_reserved_2 = false;
    support_reserved_3 = false;
    support_reserved_4 = false;
    support_reserved_5 = false;
    support_reserved_6 = false;
    support_reserved_7 = false;
    support_reserved_8 = false;
    support_reserved_9 = false;

    featmask = 0;
    userdata = 0;
    // Stays -1 until make stamps the layer; layer_to_index returns the same value for an unknown
    // type.
    typeindex = -1;
}

Layer::~Layer()
{
}

int Layer::load_param(const ParamDict& /*pd*/)
{
    return 0;
}

int Layer::load_model(const ModelBin& /*mb*/)
{
    return 0;
}

int Layer::create_pipeline(const Option& /*opt*/)
{
    return 0;
}

int Layer::destroy_pipeline(const Option& /*opt*/)
{
    return 0;
}

int Layer::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (!support_inplace)
        return -1;

    // The assignment sets the number of outputs; each entry is then replaced by a clone, so the
    // in-place pass leaves the inputs alone. An empty clone ends the call with -100 before any
    // computation.
    top_blobs = bottom_blobs;
    for (size_t i = 0; i < top_blobs.size(); i++)
    {
        top_blobs[i] = bottom_blobs[i].clone(opt.blob_allocator);
        if (top_blobs[i].empty())
            return -100;
    }

    return forward_inplace(top_blobs, opt);
}

int Layer::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (!support_inplace)
        return -1;

    top_blob = bottom_blob.clone(opt.blob_allocator);
    if (top_blob.empty())
        return -100;

    return forward_inplace(top_blob, opt);
}

int Layer::forward_inplace(std::vector<Mat>& /*bottom_top_blobs*/, const Option& /*opt*/) const
{
    // Reached when this form is not overridden; the cloning forward passes the -1 on.
    return -1;
}

int Layer::forward_inplace(Mat& /*bottom_top_blob*/, const Option& /*opt*/) const
{
    return -1;
}

namespace {

struct registry_row
{
    int index;
    const char* name;
    layer_creator_func cpu;
    layer_creator_func naive;
};

// generated from the one list of layer types in inference/CMakeLists.txt
const registry_row layer_registry[] = {
#include "layer_registry.h"
};

const int layer_registry_count = sizeof(layer_registry) / sizeof(layer_registry[0]);

const registry_row* find_row(const char* type)
{
    if (!type)
        return 0;
    for (int i = 0; i < layer_registry_count; i++)
    {
        if (strcmp(type, layer_registry[i].name) == 0)
            return &layer_registry[i];
    }
    return 0;
}

const registry_row* find_row(int index)
{
    // Compares the stored index, not the array position, so the rows may stand in any order.
    for (int i = 0; i < layer_registry_count; i++)
    {
        if (layer_registry[i].index == index)
            return &layer_registry[i];
    }
    return 0;
}

Layer* make(const registry_row* row, bool naive)
{
    if (!row)
        return 0;
    Layer* layer = naive ? row->naive(0) : row->cpu(0);
    // Set after construction, so a layer's constructor cannot rely on typeindex or type.
    layer->typeindex = row->index;
    layer->type = row->name;
    return layer;
}

} // namespace

int layer_to_index(const char* type)
{
    const registry_row* row = find_row(type);
    return row ? row->index : -1;
}

Layer* create_layer(const char* type)
{
    return make(find_row(type), false);
}

Layer* create_layer(int index)
{
    return make(find_row(index), false);
}

// Uses the same cpu column as create_layer, so both give the same variant.
Layer* create_layer_cpu(const char* type)
{
    return make(find_row(type), false);
}

Layer* create_layer_cpu(int index)
{
    return make(find_row(index), false);
}

Layer* create_layer_naive(const char* type)
{
    return make(find_row(type), true);
}

Layer* create_layer_naive(int index)
{
    return make(find_row(index), true);
}

} // namespace ncnn
