// What we record about one Vulkan device, and the choices made from it,
// as plain data so they can be checked without a driver. Not installed.
#ifndef NCNN_GPU_DEVICE_INFO_H
#define NCNN_GPU_DEVICE_INFO_H

#include <stdint.h>

#include <string>
#include <vector>

namespace ncnn {

// the bit values of Vulkan's queue, memory and subgroup flags
enum
{
    GPU_QUEUE_GRAPHICS = 0x1,
    GPU_QUEUE_COMPUTE = 0x2,
    GPU_QUEUE_TRANSFER = 0x4,

    GPU_MEMORY_DEVICE_LOCAL = 0x1,
    GPU_MEMORY_HOST_VISIBLE = 0x2,

    GPU_SUBGROUP_BASIC = 0x1,
    GPU_SUBGROUP_VOTE = 0x2,
    GPU_SUBGROUP_ARITHMETIC = 0x4,
    GPU_SUBGROUP_BALLOT = 0x8,
    GPU_SUBGROUP_SHUFFLE = 0x10,
    GPU_SUBGROUP_SHUFFLE_RELATIVE = 0x20,
    GPU_SUBGROUP_CLUSTERED = 0x40,
    GPU_SUBGROUP_QUAD = 0x80,
    GPU_SUBGROUP_ROTATE = 0x200,
    GPU_SUBGROUP_ROTATE_CLUSTERED = 0x400,
};

class GpuInfoPrivate
{
public:
    int device_index = -1;
    std::string device_name;
    int type = -1;
    uint32_t api_version = 0;
    uint32_t driver_version = 0;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;

    int compute_queue_family_index = -1;
    uint32_t compute_queue_count = 0;
    int transfer_queue_family_index = -1;
    uint32_t transfer_queue_count = 0;

    // host can map all of device-local memory
    bool rebar = false;

    uint32_t subgroup_size = 0;
    uint32_t min_subgroup_size = 0;
    uint32_t max_subgroup_size = 0;
    uint32_t subgroup_ops = 0;

    int support_fp16_packed = 0;
    int support_fp16_storage = 0;
    int support_fp16_uniform = 0;
    int support_fp16_arithmetic = 0;
    int support_int8_packed = 0;
    int support_int8_storage = 0;
    int support_int8_uniform = 0;
    int support_int8_arithmetic = 0;
    int support_bf16_packed = 0;
    int support_bf16_storage = 0;
};

struct GpuMemoryType
{
    uint32_t flags;
    uint64_t heap_size;
};

// a family for compute work: a compute-only family (it runs beside
// graphics work) before one shared with graphics; -1 when none
int find_compute_queue_family(const std::vector<uint32_t>& family_flags);

// a dedicated transfer family (the copy engine), else any family with
// transfers, else the compute family, else a graphics one; -1 when none
int find_transfer_queue_family(const std::vector<uint32_t>& family_flags);

// device-local memory that the host maps, in a heap larger than the
// 256 MiB window that devices without a resizable BAR expose
bool has_resizable_bar(const std::vector<GpuMemoryType>& memory_types);

// the first discrete device, else the first integrated one, else 0; -1 when empty
int choose_default_gpu_index(const std::vector<int>& device_types);

// the lines printed for a device when the instance is created
std::vector<std::string> format_gpu_info_lines(const GpuInfoPrivate& info);

} // namespace ncnn

#endif // NCNN_GPU_DEVICE_INFO_H
