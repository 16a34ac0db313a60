#include "allocator.h"

#include <stdint.h>
#include <sys/mman.h>

namespace ncnn {

void advise_huge_pages(void* ptr, size_t size)
{
#ifdef MADV_HUGEPAGE
    // only whole huge pages inside the block; the advice is a hint, and a
    // system without transparent huge pages simply ignores it
    const uintptr_t begin = alignSize((uintptr_t)ptr, NCNN_HUGE_PAGE_SIZE);
    const uintptr_t end = ((uintptr_t)ptr + size) & ~(uintptr_t)(NCNN_HUGE_PAGE_SIZE - 1);
    if (end > begin)
        madvise((void*)begin, end - begin, MADV_HUGEPAGE);
#else
    (void)ptr;
    (void)size;
#endif
}

} // namespace ncnn
