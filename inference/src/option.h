// Run-time switches that layers and networks read.
#ifndef NCNN_OPTION_H
#define NCNN_OPTION_H

namespace ncnn {

class Allocator;

class Option
{
public:
    // the library's defaults
    Option();

    // free intermediates as soon as no later layer needs them
    bool lightmode;
    bool use_subgroup_ops;
    bool use_reserved_0;

    int num_threads;

    // null: the built-in aligned heap
    Allocator* blob_allocator;
    Allocator* workspace_allocator;

    int openmp_blocktime;

    bool use_winograd_convolution;
    bool use_sgemm_convolution;
    bool use_int8_inference;
    bool use_vulkan_compute;

    bool use_bf16_storage;
    bool use_fp16_packed;
    bool use_fp16_storage;
    bool use_fp16_arithmetic;
    bool use_int8_packed;
    bool use_int8_storage;
    bool use_int8_arithmetic;

    bool use_packing_layout;

    int vulkan_device_index;
    bool use_reserved_1;

    bool use_tensor_storage;
    bool use_reserved_2;

    int flush_denormals;

    bool use_local_pool_allocator;

    bool use_shader_local_memory;
    bool use_cooperative_matrix;

    bool use_winograd23_convolution;
    bool use_winograd43_convolution;
    bool use_winograd63_convolution;

    bool use_a53_a55_optimized_kernel;

    bool use_fp16_uniform;
    bool use_int8_uniform;

    bool use_bf16_packed;
    bool use_int16_packed;
    bool use_int16_storage;

    // GPU weights kept in host memory; weights read through a mapped file
    bool use_weights_in_host_memory;
    bool use_mapped_model_loading;

    bool use_reserved_9;
    bool use_reserved_10;
    bool use_reserved_11;
};

} // namespace ncnn

#endif // NCNN_OPTION_H
