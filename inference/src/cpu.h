// What the processor offers: core counts and instruction-set extensions.
#ifndef NCNN_CPU_H
#define NCNN_CPU_H

namespace ncnn {

int get_cpu_count();
int get_physical_cpu_count();
// cores that run the work; with SMT, one per physical core
int get_physical_big_cpu_count();

int cpu_support_x86_avx2();
int cpu_support_x86_fma();
int cpu_support_x86_f16c();

// the OpenMP pool's size for the calls that follow on this thread
int get_omp_num_threads();
void set_omp_num_threads(int num_threads);

} // namespace ncnn

#endif // NCNN_CPU_H
