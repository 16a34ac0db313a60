/*
 * Reports core counts and instruction sets and wraps the OpenMP thread count. The physical count
 * starts from the logical one, and the big-core count caches the physical one. Without OpenMP the
 * thread count reads as 1 and setting it does nothing.
 */
#include "cpu.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <utility>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace ncnn {

int get_cpu_count()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes one core.
    return n > 0 ? (int)n : 1;
}

int get_physical_cpu_count()
{
    // distinct (package, core) pairs from sysfs; falls back to the logical count
    std::set<std::pair<int, int> > cores;
    int logical = get_cpu_count();
    for (int i = 0; i < logical; i++)
    {
        char path[128];
        int package = 0;
        int core = i;
        snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/topology/core_id", i);
        FILE* fp = fopen(path, "rb");
        // One missing core_id file drops the pairs gathered so far.
        if (!fp)
            return logical;
        if (fscanf(fp, "%d", &core) != 1)
            core = i;
        fclose(fp);
        snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/topology/physical_package_id", i);
        fp = fopen(path, "rb");
        if (fp)
        {
            if (fscanf(fp, "%d", &package) != 1)
                package = 0;
            fclose(fp);
        }
        // Core ids can repeat across packages, hence the pair. SMT siblings share one: 8 logical
        // processors with two per core leave 4.
        cores.insert(std::make_pair(package, core));
    }
    return cores.empty() ? logical : (int)cores.size();
}

int get_physical_big_cpu_count()
{
    // Initialised on the first call only, so sysfs is not read again.
    static int count = get_physical_cpu_count();
    return count;
}

int cpu_support_x86_avx2()
{
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}

int cpu_support_x86_fma()
{
    return __builtin_cpu_supports("fma") ? 1 : 0;
}

int cpu_support_x86_f16c()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax, ebx, ecx, edx;
    __asm__ __volatile__("cpuid"
                         : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx)
                         : "a"(1), "c"(0));
    // CPUID leaf 1 reports F16C in bit 29 of ECX.
    return (ecx >> 29) & 1;
#else
    return 0;
#endif
}

int get_omp_num_threads()
{
#if defined(_OPENMP)
    return omp_get_max_threads();
#else
    return 1;
#endif
}

void set_omp_num_threads(int num_threads)
{
#if defined(_OPENMP)
    omp_set_num_threads(num_threads);
#else
    (void)num_threads;
#endif
}

} // namespace ncnn
