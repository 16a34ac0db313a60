// The layer interface and the factory that makes layers by type name.
#ifndef NCNN_LAYER_H
#define NCNN_LAYER_H

#include <string>
#include <vector>

#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"

namespace ncnn {

class Layer
{
public:
    Layer();
    virtual ~Layer();

    // 0 on success for all of these
    virtual int load_param(const ParamDict& pd);
    virtual int load_model(const ModelBin& mb);
    virtual int create_pipeline(const Option& opt);
    virtual int destroy_pipeline(const Option& opt);

public:
    // one input and one output
    bool one_blob_only;
    // forward_inplace is implemented
    bool support_inplace;
    bool support_vulkan;
    // accepts and produces elempack > 1
    bool support_packing;
    bool support_bf16_storage;
    bool support_fp16_storage;
    bool support_int8_storage;
    bool support_tensor_storage;
    bool support_vulkan_packing;
    bool support_any_packing;
    bool support_vulkan_any_packing;
    bool support_batch;
    bool support_reserved_00;
    bool support_reserved_0;
    bool support_reserved_1;
    bool support_reserved_2;
    bool support_reserved_3;
    bool support_reserved_4;
    bool support_reserved_5;
    bool support_reserved_6;
    bool support_reserved_7;
    bool support_reserved_8;
    bool support_reserved_9;

    // bits that switch off option features for this layer (param id 31)
    int featmask;

public:
    // new tensors in top_blobs; the inputs are not written
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;

    // the inputs' own storage is overwritten
    virtual int forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

public:
    void* userdata;
    int typeindex;
    std::string type;
    std::string name;
    // blob indices in the owning network
    std::vector<int> bottoms;
    std::vector<int> tops;
    // shape hints (param id 30)
    std::vector<Mat> bottom_shapes;
    std::vector<Mat> top_shapes;
};

typedef Layer* (*layer_creator_func)(void*);
typedef void (*layer_destroyer_func)(Layer*, void*);

struct layer_registry_entry
{
    const char* name;
    layer_creator_func creator;
};

struct custom_layer_registry_entry
{
    const char* name;
    layer_creator_func creator;
    layer_destroyer_func destroyer;
    void* userdata;
};

// -1 for an unknown type name
int layer_to_index(const char* type);
// the best variant for this processor; null for an unknown type
Layer* create_layer(const char* type);
Layer* create_layer(int index);
Layer* create_layer_cpu(const char* type);
Layer* create_layer_cpu(int index);
// the plain reference variant
Layer* create_layer_naive(const char* type);
Layer* create_layer_naive(int index);

#define DEFINE_LAYER_CREATOR(name)                          \
    ::ncnn::Layer* name##_layer_creator(void* /*userdata*/) \
    {                                                       \
        return new name;                                    \
    }

#define DEFINE_LAYER_DESTROYER(name)                                      \
    void name##_layer_destroyer(::ncnn::Layer* layer, void* /*userdata*/) \
    {                                                                     \
        delete layer;                                                     \
    }

} // namespace ncnn

#endif // NCNN_LAYER_H
