/*
 * Opens a Vulkan loader at run time, creates one instance per process and records what each
 * physical device supports, so that callers can query devices without linking to Vulkan. The first
 * query or explicit create runs open_instance(), which goes through open_loader(),
 * create_instance() and enumerate_devices(); the last turns each device into a GpuInfo. The state
 * lives in one GpuInstance behind a mutex, and the outcome, good or bad, is kept until
 * destroy_gpu_instance() resets it. Built without the Vulkan headers, the same public functions
 * work on stubs that fail to open and leave the device list empty.
 */
#include "gpu.h"

#include "gpu_device_info.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Without the Vulkan headers at build time the library still builds and
// simply never finds a device.
#ifndef NCNN_GPU_HAVE_VULKAN_HEADERS
#if __has_include(<vulkan/vulkan.h>)
#define NCNN_GPU_HAVE_VULKAN_HEADERS 1
#else
// With the value 0 the platform loader header is not included either, and the stub release() and
// open_instance() near the end of the Vulkan code take over.
#define NCNN_GPU_HAVE_VULKAN_HEADERS 0
#endif
#endif

#if NCNN_GPU_HAVE_VULKAN_HEADERS
// types only: every entry point comes from the loader opened at run time
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "platform_dl.h"
#endif

namespace ncnn {

namespace {

#if NCNN_GPU_HAVE_VULKAN_HEADERS
// Entry points fetched from the loader. A device-level compute path adds
// its own through vkGetInstanceProcAddr.
struct VulkanFunctions
{
    // Set by open_loader(); the other pointers are looked up through it, so it has to come first.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = 0;

    // These three are looked up with a null instance, because they are needed before one exists.
    // The version query may stay null, the other two may not.
    PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion = 0;
    PFN_vkEnumerateInstanceExtensionProperties vkEnumerateInstanceExtensionProperties = 0;
    PFN_vkCreateInstance vkCreateInstance = 0;

    // These six need a live instance for their lookup, and create_instance() fails if one of them
    // is missing.
    PFN_vkDestroyInstance vkDestroyInstance = 0;
    PFN_vkEnumeratePhysicalDevices vkEnumeratePhysicalDevices = 0;
    PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = 0;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties vkGetPhysicalDeviceQueueFamilyProperties = 0;
    PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties = 0;
    PFN_vkEnumerateDeviceExtensionProperties vkEnumerateDeviceExtensionProperties = 0;

    // Vulkan 1.1 or VK_KHR_get_physical_device_properties2; null otherwise
    PFN_vkGetPhysicalDeviceProperties2 vkGetPhysicalDeviceProperties2 = 0;
    // Set together with the properties call above or not at all, so testing one of the two for
    // null is enough.
    PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = 0;
};
#endif

// Everything the instance owns, one per process. A later device layer
// reaches the loader, the instance and the physical devices through it.
class GpuInstance
{
public:
    // Guards the other members. It is not recursive, so a function that holds it must not call
    // create_gpu_instance() or destroy_gpu_instance().
    std::mutex lock;

    // create ran since the last destroy, with this result
    bool attempted = false;
    // Means something only while attempted is true; destroying the instance puts it back to -1.
    int result = -1;

#if NCNN_GPU_HAVE_VULKAN_HEADERS
    // Has to stay open as long as the pointers in vk are used, since they lead into this library.
    void* loader = 0;
    VulkanFunctions vk;
    VkInstance instance = VK_NULL_HANDLE;
    // Same order and indices as infos: physical_devices[2] is the device that infos[2] describes.
    std::vector<VkPhysicalDevice> physical_devices;
#endif

    // Held by pointer because GpuInfo cannot be copied. Each object also keeps its address when
    // the vector grows, which suits the references that get_gpu_info() hands out.
    std::vector<std::unique_ptr<GpuInfo> > infos;
    // An index into infos, or -1 while there is no device.
    int default_index = -1;
};

} // namespace

// The function-local static is built on first use, and C++11 makes that first use thread-safe, so
// the mutex inside it exists before anybody can lock it.
static GpuInstance& gpu_instance()
{
    // built before the atexit handler is registered, so it outlives it
    static GpuInstance g;
    return g;
}

#if NCNN_GPU_HAVE_VULKAN_HEADERS

// T is deduced from the field being filled, so the cast always matches the declared type of the
// pointer. A name the loader does not know gives null, which the callers test for.
template<typename T>
static void load(PFN_vkGetInstanceProcAddr gipa, VkInstance instance, const char* name, T& fn)
{
    fn = reinterpret_cast<T>(gipa(instance, name));
}

// Uses one token both as the string to look up and as the field to fill, so the two cannot drift
// apart. It expects a variable called vk in the calling scope.
#define NCNN_VK_LOAD(instance, fn) load(vk.vkGetInstanceProcAddr, instance, #fn, vk.fn)

// runs a Vulkan two-call enumeration until the list stops growing
template<typename T, typename Query>
static VkResult enumerate(std::vector<T>& out, Query query)
{
    // The first call asks for the count, the second fills the list. If 3 items were counted and a
    // fourth turns up before the second call, that call returns VK_INCOMPLETE and the loop starts
    // over with a count of 4.
    VkResult ret;
    do
    {
        uint32_t count = 0;
        ret = query(&count, (T*)0);
        // An error in the counting call leaves before out is touched in this round, so callers
        // must look at the result before they use the list.
        if (ret != VK_SUCCESS)
            return ret;
        out.resize(count);
        ret = query(&count, out.data());
        // The second call writes back how many items it really filled in; shrinking to that number
        // drops unfilled entries at the end if the list got shorter in between.
        out.resize(count);
    } while (ret == VK_INCOMPLETE);
    return ret;
}

// Compares whole names, so a longer extension name that merely begins with the wanted one does not
// match. An empty list gives false.
static bool has_extension(const std::vector<VkExtensionProperties>& extensions, const char* name)
{
    for (const VkExtensionProperties& e : extensions)
    {
        if (strcmp(e.extensionName, name) == 0)
            return true;
    }
    return false;
}

// Tries the caller's path first and then the system names, and stops at the first library that
// offers an entry point. A failed candidate is logged and skipped, so a bad driver_path still
// falls back to the system loader. g is changed only on success, which is why open_instance() has
// nothing to release when this returns false.
static bool open_loader(GpuInstance& g, const char* driver_path)
{
    std::vector<std::string> names;
    if (driver_path)
        names.push_back(driver_path);
    for (const std::string& name : dl::vulkan_loader_names())
        names.push_back(name);

    for (const std::string& name : names)
    {
        std::string error;
        void* library = dl::open_library(name.c_str(), &error);
        if (!library)
        {
            NCNN_LOGE("dlopen failed %s", error.c_str());
            continue;
        }
        void* gipa = dl::find_symbol(library, "vkGetInstanceProcAddr");
        if (!gipa)
        {
            // a driver library named directly offers the driver interface instead
            gipa = dl::find_symbol(library, "vk_icdGetInstanceProcAddr");
        }
        // The library did open but offers neither symbol, so it is closed here before the next
        // name is tried; g.loader never sees it.
        if (!gipa)
        {
            NCNN_LOGE("dlopen failed %s: undefined symbol vkGetInstanceProcAddr", name.c_str());
            dl::close_library(library);
            continue;
        }
        g.loader = library;
        g.vk.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(gipa);
        return true;
    }
    NCNN_LOGE("load vulkan driver failed");
    return false;
}

// Goes from the global entry points to an instance and then to the entry points that need one.
// Each failure path leaves g.instance null, so the release() that follows in open_instance() does
// not destroy it a second time. The loader stays open for release() to close.
static int create_instance(GpuInstance& g)
{
    // The reference must be called vk, because NCNN_VK_LOAD writes its results through that name.
    VulkanFunctions& vk = g.vk;
    NCNN_VK_LOAD(VK_NULL_HANDLE, vkEnumerateInstanceVersion);
    NCNN_VK_LOAD(VK_NULL_HANDLE, vkEnumerateInstanceExtensionProperties);
    NCNN_VK_LOAD(VK_NULL_HANDLE, vkCreateInstance);
    // The version query is left out of this test on purpose: it is allowed to be null, and the
    // code below then assumes 1.0.
    if (!vk.vkEnumerateInstanceExtensionProperties || !vk.vkCreateInstance)
    {
        NCNN_LOGE("load vulkan driver failed");
        return -1;
    }

    // a Vulkan 1.0 loader has no vkEnumerateInstanceVersion
    uint32_t loader_version = VK_API_VERSION_1_0;
    // A failed call may have left anything in loader_version, so it is set again.
    if (vk.vkEnumerateInstanceVersion && vk.vkEnumerateInstanceVersion(&loader_version) != VK_SUCCESS)
        loader_version = VK_API_VERSION_1_0;

    std::vector<VkExtensionProperties> extensions;
    // The null first argument is the layer name: it asks for the extensions of the implementation
    // itself and not those of a layer.
    VkResult ret = enumerate(extensions, [&](uint32_t* n, VkExtensionProperties* p) {
        return vk.vkEnumerateInstanceExtensionProperties(0, n, p);
    });
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkEnumerateInstanceExtensionProperties failed %d", ret);
        return -1;
    }

    std::vector<const char*> enabled;
    // Remembered beyond the enabling, because it also decides whether the KHR names may be looked
    // up after the instance exists.
    const bool properties2_extension = has_extension(extensions, VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
    if (properties2_extension)
        enabled.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);

    // Asks for 1.1 at most, the version that made the two "2" queries core: a 1.3 loader gives 1.1
    // and a 1.0 loader gives 1.0. A 1.0 implementation may refuse an instance that asks for more.
    // The version of each device is read separately later and can be higher.
    const uint32_t api_version = loader_version >= VK_API_VERSION_1_1 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;

    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "ncnn";
    app.applicationVersion = 0;
    app.pEngineName = "ncnn";
    app.engineVersion = 20261221;
    app.apiVersion = api_version;

    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = (uint32_t)enabled.size();
    info.ppEnabledExtensionNames = enabled.data();

    // The null second argument selects the default allocator, and the destroy calls pass null as
    // well, since Vulkan wants the two to match.
    ret = vk.vkCreateInstance(&info, 0, &g.instance);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateInstance failed %d", ret);
        // After a failure the handle must not be relied on, and release() decides by comparing it
        // with null.
        g.instance = VK_NULL_HANDLE;
        return -1;
    }

    VkInstance instance = g.instance;
    NCNN_VK_LOAD(instance, vkDestroyInstance);
    NCNN_VK_LOAD(instance, vkEnumeratePhysicalDevices);
    NCNN_VK_LOAD(instance, vkGetPhysicalDeviceProperties);
    NCNN_VK_LOAD(instance, vkGetPhysicalDeviceQueueFamilyProperties);
    NCNN_VK_LOAD(instance, vkGetPhysicalDeviceMemoryProperties);
    NCNN_VK_LOAD(instance, vkEnumerateDeviceExtensionProperties);
    // The core names are asked for only if the instance was created for 1.1; a 1.0 instance has to
    // go through the extension names below.
    if (api_version >= VK_API_VERSION_1_1)
    {
        NCNN_VK_LOAD(instance, vkGetPhysicalDeviceProperties2);
        NCNN_VK_LOAD(instance, vkGetPhysicalDeviceFeatures2);
    }
    // The KHR functions have the same signatures as the core ones, so they can fill the same
    // fields. Both are loaded again even if only one was missing, which keeps the pair from one
    // source.
    if (properties2_extension && (!vk.vkGetPhysicalDeviceProperties2 || !vk.vkGetPhysicalDeviceFeatures2))
    {
        load(vk.vkGetInstanceProcAddr, instance, "vkGetPhysicalDeviceProperties2KHR", vk.vkGetPhysicalDeviceProperties2);
        load(vk.vkGetInstanceProcAddr, instance, "vkGetPhysicalDeviceFeatures2KHR", vk.vkGetPhysicalDeviceFeatures2);
    }
    // Half a pair is dropped. query_device_support() tests only the features pointer and later
    // calls the properties one without another check.
    if (!vk.vkGetPhysicalDeviceProperties2 || !vk.vkGetPhysicalDeviceFeatures2)
    {
        vk.vkGetPhysicalDeviceProperties2 = 0;
        vk.vkGetPhysicalDeviceFeatures2 = 0;
    }

    // Checked after the optional pair, which is not part of the test: without that pair, devices
    // are still listed, just with fewer details.
    if (!vk.vkDestroyInstance || !vk.vkEnumeratePhysicalDevices || !vk.vkGetPhysicalDeviceProperties
            || !vk.vkGetPhysicalDeviceQueueFamilyProperties || !vk.vkGetPhysicalDeviceMemoryProperties
            || !vk.vkEnumerateDeviceExtensionProperties)
    {
        NCNN_LOGE("load vulkan driver failed");
        if (vk.vkDestroyInstance)
            vk.vkDestroyInstance(g.instance, 0);
        // The instance is already gone here, and vkDestroyInstance itself may be null, so
        // release() must not find a handle to destroy.
        g.instance = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// Turns Vulkan's device type into the numbers that GpuInfo::type() documents.
// choose_default_gpu_index() compares against 0 and 1, so these values must change together.
static int device_type(VkPhysicalDeviceType type)
{
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 3;
    default:
        return -1;
    }
}

// links a query structure onto the end of a pNext chain
static void append(VkBaseOutStructure*& tail, void* next)
{
    // Every Vulkan query structure begins with sType and pNext, which is what makes the cast
    // valid. tail is a reference, so the next call links behind the new structure: appending
    // storage16 and then float16_int8 gives features, storage16, float16_int8. The structures
    // start zeroed, so the last pNext is null and ends the chain.
    tail->pNext = static_cast<VkBaseOutStructure*>(next);
    tail = tail->pNext;
}

// the optional features and properties, each asked for only where the
// device's version or extensions define the structure
static void query_device_support(const VulkanFunctions& vk, VkPhysicalDevice device, uint32_t version, GpuInfoPrivate& info)
{
    // packing into 32-bit words needs no device feature
    info.support_fp16_packed = 1;
    info.support_int8_packed = 1;
    info.support_bf16_packed = 1;

    // Without the extended queries the storage, arithmetic and subgroup fields keep their defaults
    // of 0, so the device counts as not supporting them.
    if (!vk.vkGetPhysicalDeviceFeatures2)
        return;

    std::vector<VkExtensionProperties> extensions;
    // A failed listing is not fatal. The list is emptied and the version of the device alone
    // decides what is asked.
    if (enumerate(extensions, [&](uint32_t* n, VkExtensionProperties* p) {
            return vk.vkEnumerateDeviceExtensionProperties(device, 0, n, p);
        })
            != VK_SUCCESS)
        extensions.clear();

    // These compare the version of the device, not that of the instance. A 1.2 device sets v11 and
    // v12, so all three feature structures below are chained without a look at the extension list.
    const bool v11 = version >= VK_API_VERSION_1_1;
    const bool v12 = version >= VK_API_VERSION_1_2;
    const bool v13 = version >= VK_API_VERSION_1_3;

    // Zeroed before use, so a structure that is never chained reads as unsupported further down
    // and needs no special case.
    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    VkPhysicalDevice16BitStorageFeatures storage16 = {};
    storage16.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES;
    VkPhysicalDevice8BitStorageFeatures storage8 = {};
    storage8.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_8BIT_STORAGE_FEATURES;
    VkPhysicalDeviceShaderFloat16Int8Features float16_int8 = {};
    float16_int8.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;

    VkBaseOutStructure* tail = reinterpret_cast<VkBaseOutStructure*>(&features);
    // Each test names the version that took the structure into core and the extension that defined
    // it before. A 1.1 device without the 8-bit extension, for instance, gets storage16 but not
    // storage8.
    const bool has_storage16 = v11 || has_extension(extensions, VK_KHR_16BIT_STORAGE_EXTENSION_NAME);
    const bool has_storage8 = v12 || has_extension(extensions, VK_KHR_8BIT_STORAGE_EXTENSION_NAME);
    const bool has_float16_int8 = v12 || has_extension(extensions, VK_KHR_SHADER_FLOAT16_INT8_EXTENSION_NAME);
    if (has_storage16)
        append(tail, &storage16);
    if (has_storage8)
        append(tail, &storage8);
    if (has_float16_int8)
        append(tail, &float16_int8);
    vk.vkGetPhysicalDeviceFeatures2(device, &features);

    // Read whether or not the structures were chained; an unchained one still holds zeros. The
    // structures live on the stack, so the values are copied out here.
    info.support_fp16_storage = storage16.storageBuffer16BitAccess;
    info.support_fp16_uniform = storage16.uniformAndStorageBuffer16BitAccess;
    info.support_fp16_arithmetic = float16_int8.shaderFloat16;
    info.support_int8_storage = storage8.storageBuffer8BitAccess;
    info.support_int8_uniform = storage8.uniformAndStorageBuffer8BitAccess;
    info.support_int8_arithmetic = float16_int8.shaderInt8;

    // Subgroup properties arrived with Vulkan 1.1. An older device keeps size 0 and no operations,
    // even if the feature query above worked.
    if (!v11)
        return;

    VkPhysicalDeviceProperties2 properties = {};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    VkPhysicalDeviceSubgroupProperties subgroup = {};
    subgroup.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES;
    VkPhysicalDeviceSubgroupSizeControlProperties size_control = {};
    size_control.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_SIZE_CONTROL_PROPERTIES;

    // tail still points into the features chain, so it has to be moved to the new head before
    // anything is appended.
    tail = reinterpret_cast<VkBaseOutStructure*>(&properties);
    const bool has_size_control = v13 || has_extension(extensions, VK_EXT_SUBGROUP_SIZE_CONTROL_EXTENSION_NAME);
    append(tail, &subgroup);
    if (has_size_control)
        append(tail, &size_control);
    vk.vkGetPhysicalDeviceProperties2(device, &properties);

    info.subgroup_size = subgroup.subgroupSize;
    info.subgroup_ops = subgroup.supportedOperations;
    // without size control the one size is both the least and the most
    info.min_subgroup_size = has_size_control ? size_control.minSubgroupSize : subgroup.subgroupSize;
    info.max_subgroup_size = has_size_control ? size_control.maxSubgroupSize : subgroup.subgroupSize;
}

// Fills one record from the basic properties, the queue families and the memory types, then leaves
// the optional parts to query_device_support(). The choices are made by the plain-data functions
// of gpu_device_info.h, so this function mainly converts Vulkan structures into their input.
static void query_device(const VulkanFunctions& vk, VkPhysicalDevice device, int index, GpuInfoPrivate& info)
{
    VkPhysicalDeviceProperties properties;
    vk.vkGetPhysicalDeviceProperties(device, &properties);
    info.device_index = index;
    info.device_name = properties.deviceName;
    info.type = device_type(properties.deviceType);
    // The version the device itself supports; it is passed on below to decide which structures may
    // be queried.
    info.api_version = properties.apiVersion;
    info.driver_version = properties.driverVersion;
    info.vendor_id = properties.vendorID;
    info.device_id = properties.deviceID;

    // This query returns no status, so enumerate() cannot be used. The first call gives the count,
    // the second fills the list, and the resize keeps only what was written.
    uint32_t family_count = 0;
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, 0);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vk.vkGetPhysicalDeviceQueueFamilyProperties(device, &family_count, families.data());
    families.resize(family_count);
    // Keeps the order of families, so an index found in the flags is also valid in families.
    std::vector<uint32_t> family_flags;
    for (const VkQueueFamilyProperties& f : families)
        family_flags.push_back(f.queueFlags);
    info.compute_queue_family_index = find_compute_queue_family(family_flags);
    info.transfer_queue_family_index = find_transfer_queue_family(family_flags);
    // The index is -1 if no family fits; the test avoids indexing with it, and the count stays 0.
    if (info.compute_queue_family_index >= 0)
        info.compute_queue_count = families[info.compute_queue_family_index].queueCount;
    if (info.transfer_queue_family_index >= 0)
        info.transfer_queue_count = families[info.transfer_queue_family_index].queueCount;

    VkPhysicalDeviceMemoryProperties memory;
    vk.vkGetPhysicalDeviceMemoryProperties(device, &memory);
    std::vector<GpuMemoryType> memory_types;
    for (uint32_t i = 0; i < memory.memoryTypeCount; i++)
    {
        // Several memory types can share one heap, so the heap size is copied into each entry and
        // has_resizable_bar() needs no second table.
        const VkMemoryType& t = memory.memoryTypes[i];
        memory_types.push_back({t.propertyFlags, memory.memoryHeaps[t.heapIndex].size});
    }
    info.rebar = has_resizable_bar(memory_types);

    query_device_support(vk, device, properties.apiVersion, info);
}

// Builds physical_devices, infos and default_index in one pass and logs each device on the way. On
// failure it returns -1 and leaves the cleanup to open_instance().
static int enumerate_devices(GpuInstance& g)
{
    const VulkanFunctions& vk = g.vk;
    VkResult ret = enumerate(g.physical_devices, [&](uint32_t* n, VkPhysicalDevice* p) {
        return vk.vkEnumeratePhysicalDevices(g.instance, n, p);
    });
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkEnumeratePhysicalDevices failed %d", ret);
        return -1;
    }
    // The result is then 0 with no infos and a default index of -1, so a successful create does
    // not promise a device.
    if (g.physical_devices.empty())
    {
        // an instance without devices is still a working instance
        NCNN_LOGE("no vulkan device");
        return 0;
    }

    std::vector<int> types;
    for (size_t i = 0; i < g.physical_devices.size(); i++)
    {
        GpuInfoPrivate info;
        // The loop position becomes device_index, which keeps it equal to the position in both
        // vectors.
        query_device(vk, g.physical_devices[i], (int)i, info);
        for (const std::string& line : format_gpu_info_lines(info))
            NCNN_LOGE("%s", line.c_str());
        types.push_back(info.type);
        g.infos.emplace_back(new GpuInfo(info));
    }
    // Needs the complete list, because a discrete device at the end still wins over an integrated
    // one at the start.
    g.default_index = choose_default_gpu_index(types);
    return 0;
}

// Tears down in reverse order: the records and device handles, the instance, and the library last,
// because vkDestroyInstance is code inside that library. Fields go back to their starting values
// so that a later create begins afresh. The caller must hold the lock, unless it can rule out
// other users.
static void release(GpuInstance& g)
{
    g.infos.clear();
    g.default_index = -1;
    g.physical_devices.clear();
    if (g.instance != VK_NULL_HANDLE)
        g.vk.vkDestroyInstance(g.instance, 0);
    g.instance = VK_NULL_HANDLE;
    // Clears the pointers before the library is closed, so that none is left pointing into
    // unloaded code.
    g.vk = VulkanFunctions();
    dl::close_library(g.loader);
    g.loader = 0;
}

// All or nothing: it returns 0 with everything filled in, or -1 with whatever was opened given
// back. The caller holds the lock.
static int open_instance(GpuInstance& g, const char* driver_path)
{
    if (!open_loader(g, driver_path))
        return -1;
    if (create_instance(g) != 0 || enumerate_devices(g) != 0)
    {
        release(g);
        return -1;
    }
    return 0;
}

#else // no Vulkan headers

// Without the headers there is no instance or library to give back, only the common fields.
static void release(GpuInstance& g)
{
    g.infos.clear();
    g.default_index = -1;
}

static int open_instance(GpuInstance&, const char*)
{
    NCNN_LOGE("load vulkan driver failed");
    return -1;
}

#endif // NCNN_GPU_HAVE_VULKAN_HEADERS

static void destroy_gpu_instance_at_exit()
{
    destroy_gpu_instance();
}

// Only the first call does any work. Later calls return the stored result and ignore their
// driver_path: after a failed create with one path, a second path is not tried until
// destroy_gpu_instance() has run. The lock is held throughout, so threads arriving meanwhile wait
// and get the same result.
int create_gpu_instance(const char* driver_path)
{
    GpuInstance& g = gpu_instance();
    std::lock_guard<std::mutex> guard(g.lock);
    if (g.attempted)
        return g.result;

    g.attempted = true;
    g.result = open_instance(g, driver_path);

    // Protected by g.lock. It is not reset on destroy, so create, destroy, create registers the
    // handler once.
    static bool exit_handler_registered = false;
    if (g.result == 0 && !exit_handler_registered)
    {
        atexit(destroy_gpu_instance_at_exit);
        exit_handler_registered = true;
    }
    return g.result;
}

// References from get_gpu_info(), and name pointers taken from them, are invalid after this call.
// Clearing attempted is what lets the next create open a loader again.
void destroy_gpu_instance()
{
    GpuInstance& g = gpu_instance();
    std::lock_guard<std::mutex> guard(g.lock);
    release(g);
    g.attempted = false;
    g.result = -1;
}

// create_gpu_instance() takes the lock itself, so it must return before the lock is taken here;
// the other way round would deadlock. Its result can be ignored, since a failure leaves infos
// empty and the count 0.
int get_gpu_count()
{
    create_gpu_instance();
    GpuInstance& g = gpu_instance();
    std::lock_guard<std::mutex> guard(g.lock);
    return (int)g.infos.size();
}

int get_default_gpu_index()
{
    create_gpu_instance();
    GpuInstance& g = gpu_instance();
    std::lock_guard<std::mutex> guard(g.lock);
    return g.default_index;
}

// The reference outlives the lock and stays valid until the instance is destroyed. Without a
// device the default argument is -1, which the range test catches.
const GpuInfo& get_gpu_info(int device_index)
{
    create_gpu_instance();
    GpuInstance& g = gpu_instance();
    std::lock_guard<std::mutex> guard(g.lock);
    if (device_index < 0 || device_index >= (int)g.infos.size())
    {
        // callers that skip the count check get a blank name, not a crash
        static const GpuInfo no_device;
        return no_device;
    }
    return *g.infos[device_index];
}

VulkanDevice* get_gpu_device(int device_index)
{
    (void)device_index;
    create_gpu_instance();
    return 0;
}

GpuInfo::GpuInfo()
    : d(new GpuInfoPrivate)
{
}

// Keeps its own copy of the fields, so the local record in enumerate_devices() may go away.
GpuInfo::GpuInfo(const GpuInfoPrivate& fields)
    : d(new GpuInfoPrivate(fields))
{
}

// Copying is declared private in the header, so each object owns its record alone and deletes it
// once.
GpuInfo::~GpuInfo()
{
    delete d;
}

// The getters take no lock: the record is filled before the object is built, and nothing here
// changes it afterwards.
int GpuInfo::device_index() const { return d->device_index; }
uint32_t GpuInfo::api_version() const { return d->api_version; }
uint32_t GpuInfo::driver_version() const { return d->driver_version; }
uint32_t GpuInfo::vendor_id() const { return d->vendor_id; }
uint32_t GpuInfo::device_id() const { return d->device_id; }
// Points into the stored string, so it is valid only as long as this object.
const char* GpuInfo::device_name() const { return d->device_name.c_str(); }
int GpuInfo::type() const { return d->type; }

int GpuInfo::compute_queue_family_index() const { return d->compute_queue_family_index; }
int GpuInfo::transfer_queue_family_index() const { return d->transfer_queue_family_index; }
uint32_t GpuInfo::compute_queue_count() const { return d->compute_queue_count; }
uint32_t GpuInfo::transfer_queue_count() const { return d->transfer_queue_count; }

// All three are 0 for a device below Vulkan 1.1 or without the extended queries, so check before
// dividing by them.
uint32_t GpuInfo::subgroup_size() const { return d->subgroup_size; }
uint32_t GpuInfo::min_subgroup_size() const { return d->min_subgroup_size; }
uint32_t GpuInfo::max_subgroup_size() const { return d->max_subgroup_size; }

int GpuInfo::support_fp16_packed() const { return d->support_fp16_packed; }
int GpuInfo::support_fp16_storage() const { return d->support_fp16_storage; }
int GpuInfo::support_fp16_uniform() const { return d->support_fp16_uniform; }
int GpuInfo::support_fp16_arithmetic() const { return d->support_fp16_arithmetic; }
int GpuInfo::support_int8_packed() const { return d->support_int8_packed; }
int GpuInfo::support_int8_storage() const { return d->support_int8_storage; }
int GpuInfo::support_int8_uniform() const { return d->support_int8_uniform; }
int GpuInfo::support_int8_arithmetic() const { return d->support_int8_arithmetic; }
int GpuInfo::support_bf16_packed() const { return d->support_bf16_packed; }
int GpuInfo::support_bf16_storage() const { return d->support_bf16_storage; }

// The mask leaves the bit at its own value, such as 0x80 for quad, so it is reduced to 1 or 0.
// With subgroup_ops at 0x85, basic, arithmetic and quad give 1 and the others 0.
int GpuInfo::support_subgroup_basic() const { return (d->subgroup_ops & GPU_SUBGROUP_BASIC) ? 1 : 0; }
int GpuInfo::support_subgroup_vote() const { return (d->subgroup_ops & GPU_SUBGROUP_VOTE) ? 1 : 0; }
int GpuInfo::support_subgroup_arithmetic() const { return (d->subgroup_ops & GPU_SUBGROUP_ARITHMETIC) ? 1 : 0; }
int GpuInfo::support_subgroup_ballot() const { return (d->subgroup_ops & GPU_SUBGROUP_BALLOT) ? 1 : 0; }
int GpuInfo::support_subgroup_shuffle() const { return (d->subgroup_ops & GPU_SUBGROUP_SHUFFLE) ? 1 : 0; }
int GpuInfo::support_subgroup_shuffle_relative() const { return (d->subgroup_ops & GPU_SUBGROUP_SHUFFLE_RELATIVE) ? 1 : 0; }
int GpuInfo::support_subgroup_clustered() const { return (d->subgroup_ops & GPU_SUBGROUP_CLUSTERED) ? 1 : 0; }
int GpuInfo::support_subgroup_quad() const { return (d->subgroup_ops & GPU_SUBGROUP_QUAD) ? 1 : 0; }

} // namespace ncnn
