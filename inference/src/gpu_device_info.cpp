/*
 * Makes the choices about a device from plain numbers: which queue families to use, whether the
 * host can map a large device-local heap, which device is the default, and how a device is
 * printed. The functions keep no state and call no Vulkan, so gpu.cpp converts the driver's
 * answers first and passes them in. Both queue choices rest on one search that is repeated with
 * looser conditions until something fits.
 */
#include "gpu_device_info.h"

#include <stdarg.h>
#include <stdio.h>

namespace ncnn {

// Returns the first family that has all wanted bits and none of the unwanted ones; unwanted 0
// rules nothing out.
static int find_family(const std::vector<uint32_t>& family_flags, uint32_t wanted, uint32_t unwanted)
{
    for (size_t i = 0; i < family_flags.size(); i++)
    {
        if ((family_flags[i] & wanted) == wanted && (family_flags[i] & unwanted) == 0)
            return (int)i;
    }
    return -1;
}

int find_compute_queue_family(const std::vector<uint32_t>& family_flags)
{
    // For flags {0x7, 0x6, 0x4} this gives 1, the first with compute but no graphics. For {0x7} it
    // finds nothing and the second search gives 0.
    int family = find_family(family_flags, GPU_QUEUE_COMPUTE, GPU_QUEUE_GRAPHICS);
    if (family < 0)
        family = find_family(family_flags, GPU_QUEUE_COMPUTE, 0);
    return family;
}

int find_transfer_queue_family(const std::vector<uint32_t>& family_flags)
{
    // For {0x7, 0x6, 0x4} this gives 2, the only family with transfer alone.
    int family = find_family(family_flags, GPU_QUEUE_TRANSFER, GPU_QUEUE_COMPUTE | GPU_QUEUE_GRAPHICS);
    if (family < 0)
        family = find_family(family_flags, GPU_QUEUE_TRANSFER, 0);
    // compute and graphics families accept transfers without saying so
    if (family < 0)
        family = find_compute_queue_family(family_flags);
    if (family < 0)
        family = find_family(family_flags, GPU_QUEUE_GRAPHICS, 0);
    return family;
}

bool has_resizable_bar(const std::vector<GpuMemoryType>& memory_types)
{
    const uint32_t mapped_local = GPU_MEMORY_DEVICE_LOCAL | GPU_MEMORY_HOST_VISIBLE;
    const uint64_t legacy_bar = 256ull * 1024 * 1024;
    for (const GpuMemoryType& m : memory_types)
    {
        // Both flags must be on the same type, and the size must exceed the limit: a mapped heap
        // of exactly 256 MiB gives false, one of 8 GiB true.
        if ((m.flags & mapped_local) == mapped_local && m.heap_size > legacy_bar)
            return true;
    }
    return false;
}

int choose_default_gpu_index(const std::vector<int>& device_types)
{
    if (device_types.empty())
        return -1;
    // The kind is the outer loop, so it outranks position: {1, 0} gives 1. With neither kind, as
    // in {3, 2}, the result is 0.
    for (int wanted : {0, 1})
    {
        for (size_t i = 0; i < device_types.size(); i++)
        {
            if (device_types[i] == wanted)
                return (int)i;
        }
    }
    return 0;
}

#if defined(__GNUC__)
// Lets GCC and Clang check the arguments against the format string.
static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
#endif

static std::string format(const char* fmt, ...)
{
    // a device name is at most 256 bytes, the rest of a line far less
    char line[512];
    va_list args;
    va_start(args, fmt);
    // Cuts off text beyond 511 characters and still ends it with a null.
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    return line;
}

std::vector<std::string> format_gpu_info_lines(const GpuInfoPrivate& info)
{
    const std::string tag = format("[%d %s]", info.device_index, info.device_name.c_str());
    // Points into tag, which must therefore live until the last line is built.
    const char* t = tag.c_str();
    const uint32_t ops = info.subgroup_ops;
    auto bit = [ops](uint32_t b) { return (ops & b) ? 1 : 0; };

    std::vector<std::string> lines;
    // no performance estimate yet: the score is always 0
    lines.push_back(format("%s  queueC=%d[%u]  queueT=%d[%u]  rebar=%d  r-score=%d", t,
                           info.compute_queue_family_index, info.compute_queue_count,
                           info.transfer_queue_family_index, info.transfer_queue_count,
                           info.rebar ? 1 : 0, 0));
    lines.push_back(format("%s  fp16-p/s/u/a=%d/%d/%d/%d  int8-p/s/u/a=%d/%d/%d/%d  bf16-p/s=%d/%d", t,
                           info.support_fp16_packed, info.support_fp16_storage,
                           info.support_fp16_uniform, info.support_fp16_arithmetic,
                           info.support_int8_packed, info.support_int8_storage,
                           info.support_int8_uniform, info.support_int8_arithmetic,
                           info.support_bf16_packed, info.support_bf16_storage));
    lines.push_back(format("%s  subgroup=%u(%u~%u)  ops=%d/%d/%d/%d/%d/%d/%d/%d/%d/%d", t,
                           info.subgroup_size, info.min_subgroup_size, info.max_subgroup_size,
                           bit(GPU_SUBGROUP_BASIC), bit(GPU_SUBGROUP_VOTE), bit(GPU_SUBGROUP_ARITHMETIC),
                           bit(GPU_SUBGROUP_BALLOT), bit(GPU_SUBGROUP_SHUFFLE),
                           bit(GPU_SUBGROUP_SHUFFLE_RELATIVE), bit(GPU_SUBGROUP_CLUSTERED),
                           bit(GPU_SUBGROUP_QUAD), bit(GPU_SUBGROUP_ROTATE),
                           bit(GPU_SUBGROUP_ROTATE_CLUSTERED)));
    // cooperative matrices are not queried
    lines.push_back(format("%s  fp16-cm=0  int8-cm=0  bf16-cm=0  fp8-cm=0", t));
    return lines;
}

} // namespace ncnn
