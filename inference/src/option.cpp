/*
 * Gives a new Option its defaults, so callers change only the switches they care about. Net reads
 * its opt while loading, so such changes have to come before load_param and load_model.
 */
#include "option.h"

#include "cpu.h"

namespace ncnn {

Option::Option()
{
    lightmode = true;
    use_subgroup_ops = true;
    use_reserved_0 = false;

    // Taken from the machine at construction, so the default can differ between devices.
    num_threads = get_physical_big_cpu_count();
    blob_allocator = 0;
    workspace_allocator = 0;

    openmp_blocktime = 20;

    use_winograd_convolution = true;
    use_sgemm_convolution = true;
    use_int8_inference = true;
    // Off by default; a network that finds it on clears it when its graph loads and runs on the
    // CPU.
    use_vulkan_compute = false;

    use_bf16_storage = false;
    use_fp16_packed = true;
    use_fp16_storage = true;
    use_fp16_arithmetic = true;
    use_int8_packed = true;
    use_int8_storage = true;
    use_int8_arithmetic = true;

    use_packing_layout = true;

    vulkan_device_index = -1;
    use_reserved_1 = false;

    use_tensor_storage = false;
    use_reserved_2 = false;

    flush_denormals = 3;

    use_local_pool_allocator = true;

    use_shader_local_memory = true;
    use_cooperative_matrix = true;

    use_winograd23_convolution = true;
    use_winograd43_convolution = true;
    use_winograd63_convolution = true;

    use_a53_a55_optimized_kernel = false;

    use_fp16_uniform = true;
    use_int8_uniform = true;

    use_bf16_packed = false;
    use_int16_packed = true;
    use_int16_storage = true;

    use_weights_in_host_memory = false;
    use_mapped_model_loading = false;

    use_reserved_9 = false;
    use_reserved_10 = false;
    use_reserved_11 = false;
}

} // namespace ncnn
