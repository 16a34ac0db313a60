// Vulkan devices: the instance, the list of physical devices and what each
// one supports. The loader is opened at run time, so programs start (and see
// no device) on machines without Vulkan.
#ifndef NCNN_GPU_H
#define NCNN_GPU_H

#include "platform.h"

#include <stdint.h>

namespace ncnn {

// 0 on success. Idempotent: after a failure it keeps returning -1 until
// destroy_gpu_instance(). driver_path names a Vulkan loader (or a driver
// library) to try before the system loader.
int create_gpu_instance(const char* driver_path = 0);

// frees the instance; creating again enumerates the devices afresh
void destroy_gpu_instance();

class GpuInfoPrivate;

class GpuInfo
{
public:
    GpuInfo();
    explicit GpuInfo(const GpuInfoPrivate& fields);
    ~GpuInfo();

    // position in the loader's enumeration order; -1 for no device
    int device_index() const;

    uint32_t api_version() const;
    uint32_t driver_version() const;
    uint32_t vendor_id() const;
    uint32_t device_id() const;
    const char* device_name() const;

    // 0 discrete, 1 integrated, 2 virtual, 3 cpu; -1 for no device or another kind
    int type() const;

    // queue family used for compute and for transfers; -1 when absent
    int compute_queue_family_index() const;
    int transfer_queue_family_index() const;
    uint32_t compute_queue_count() const;
    uint32_t transfer_queue_count() const;

    uint32_t subgroup_size() const;
    uint32_t min_subgroup_size() const;
    uint32_t max_subgroup_size() const;

    int support_fp16_packed() const;
    int support_fp16_storage() const;
    int support_fp16_uniform() const;
    int support_fp16_arithmetic() const;
    int support_int8_packed() const;
    int support_int8_storage() const;
    int support_int8_uniform() const;
    int support_int8_arithmetic() const;
    int support_bf16_packed() const;
    int support_bf16_storage() const;

    int support_subgroup_basic() const;
    int support_subgroup_vote() const;
    int support_subgroup_arithmetic() const;
    int support_subgroup_ballot() const;
    int support_subgroup_shuffle() const;
    int support_subgroup_shuffle_relative() const;
    int support_subgroup_clustered() const;
    int support_subgroup_quad() const;

private:
    GpuInfo(const GpuInfo&);
    GpuInfo& operator=(const GpuInfo&);

    GpuInfoPrivate* const d;
};

// the following create the instance first when none exists

// 0 without instance or device
int get_gpu_count();

// the first discrete device, else the first integrated one, else 0; -1 with no device
int get_default_gpu_index();

// an index out of range (e.g. with no device) gives an empty description
// whose device_name() is ""
const GpuInfo& get_gpu_info(int device_index = get_default_gpu_index());

class VulkanDevice;

// no compute path yet: always null
VulkanDevice* get_gpu_device(int device_index = get_default_gpu_index());

} // namespace ncnn

#endif // NCNN_GPU_H
