// A network read from ncnn's graph (.param) and weights (.bin) files, and the
// extractor that runs it on demand, one requested blob at a time.
//
// Compute runs on the CPU only. A network given opt.use_vulkan_compute = true
// turns the flag off when its graph is loaded (as ncnn does when no usable
// device exists) and runs on the CPU; set_vulkan_device is kept so that a
// later GPU path can hook in per layer.
#ifndef NCNN_NET_H
#define NCNN_NET_H

#include <stddef.h>
#include <stdio.h>

#include <vector>

#include "blob.h"
#include "layer.h"
#include "mat.h"
#include "option.h"
#include "platform.h"

namespace ncnn {

class Allocator;
class DataReader;
class Extractor;
class NetPrivate;
#if NCNN_VULKAN
class VulkanDevice;
#endif

class Net
{
public:
    Net();
    virtual ~Net();

public:
    // read by load_param and load_model: set it before loading
    Option opt;

#if NCNN_VULKAN
    void set_vulkan_device(int device_index);
    void set_vulkan_device(const VulkanDevice* vkdev);
    const VulkanDevice* vulkan_device() const;
#endif

    // a type name of a built-in layer overrides it for this network
    int register_custom_layer(const char* type, layer_creator_func creator, layer_destroyer_func destroyer = 0, void* userdata = 0);
    // for binary graphs, which name custom types by index
    int register_custom_layer(int index, layer_creator_func creator, layer_destroyer_func destroyer = 0, void* userdata = 0);

    // 0 on success, negative on failure
    int load_param(const DataReader& dr);
    int load_param_bin(const DataReader& dr);
    int load_model(const DataReader& dr);

    int load_param(FILE* fp);
    int load_param(const char* protopath);
    // a NUL-terminated text graph
    int load_param_mem(const char* mem);
    int load_param_bin(FILE* fp);
    int load_param_bin(const char* protopath);
    int load_model(FILE* fp);
    int load_model(const char* modelpath);

    // memory forms: bytes consumed, 0 on failure; the weights memory must stay
    // alive and 4-byte aligned, fp32 and int8 arrays point into it
    size_t load_param(const unsigned char* mem);
    size_t load_model(const unsigned char* mem);

    // layers, pipelines and blobs go; options and registered custom layers stay
    void clear();

    Extractor create_extractor() const;

    const std::vector<int>& input_indexes() const;
    const std::vector<int>& output_indexes() const;
#if NCNN_STRING
    // text graphs only; the pointers live as long as the loaded graph
    const std::vector<const char*>& input_names() const;
    const std::vector<const char*>& output_names() const;
#endif

    const std::vector<Blob>& blobs() const;
    const std::vector<Layer*>& layers() const;
    std::vector<Blob>& mutable_blobs();
    std::vector<Layer*>& mutable_layers();

protected:
    friend class Extractor;
#if NCNN_STRING
    int find_blob_index_by_name(const char* name) const;
    int find_layer_index_by_name(const char* name) const;
    virtual int custom_layer_to_index(const char* type);
    virtual Layer* create_custom_layer(const char* type);
    virtual Layer* create_overwrite_builtin_layer(const char* type);
#endif
    virtual Layer* create_custom_layer(int index);
    virtual Layer* create_overwrite_builtin_layer(int typeindex);

private:
    Net(const Net&);
    Net& operator=(const Net&);

private:
    NetPrivate* const d;
};

class ExtractorPrivate;
class Extractor
{
public:
    virtual ~Extractor();

    // copies share the cached blobs
    Extractor(const Extractor&);
    Extractor& operator=(const Extractor&);

    // drops every cached blob
    void clear();

    // on (the default): intermediates are freed once their last reader has
    // run, and in-place layers work on their input's storage
    void set_light_mode(bool enable);

    void set_blob_allocator(Allocator* allocator);
    void set_workspace_allocator(Allocator* allocator);

#if NCNN_STRING
    int input(const char* blob_name, const Mat& in);
    // type 0: fp32 with elempack 1; type 1: as the layer made it
    int extract(const char* blob_name, Mat& feat, int type = 0);
#endif
    // the Mat is kept shared, not copied
    int input(int blob_index, const Mat& in);
    int extract(int blob_index, Mat& feat, int type = 0);

protected:
    friend class Net;
    Extractor(const Net* net, size_t blob_count);

private:
    ExtractorPrivate* const d;
};

} // namespace ncnn

#endif // NCNN_NET_H
