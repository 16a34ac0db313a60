// Which backend the encoder network runs on. Kept apart from the restorer
// and from the library so that every case can be checked without devices.
#ifndef KELD_BACKEND_CHOICE_H
#define KELD_BACKEND_CHOICE_H

#include <functional>
#include <string>
#include <vector>

enum ComputeBackend
{
    kComputeCpu = 0,
    kComputeVulkan = 1,
};

struct BackendChoice
{
    ComputeBackend backend;
    // the lines to print on the error stream, in order, each ending in "\n"
    std::vector<std::string> lines;
};

// The names of the Vulkan devices in the library's order; empty when there
// is no instance or no device.
typedef std::function<std::vector<std::string>()> DeviceNameQuery;

// `cpu_forced` and `force_gpu` say whether ORVEN_NCNN_CPU and
// ORVEN_NCNN_FORCE_GPU are present. `device_names` is called at most once,
// and not at all when the CPU is forced.
BackendChoice choose_backend(bool cpu_forced, bool force_gpu, const DeviceNameQuery& device_names);

// True when the name holds "llvmpipe", "lavapipe" or "swiftshader" in any case.
bool is_software_rasterizer(const char* device_name);

#endif // KELD_BACKEND_CHOICE_H
