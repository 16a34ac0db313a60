// Memory for tensors: aligned heap blocks and the allocator interface that
// Mat, Net and the layers take.
#ifndef NCNN_ALLOCATOR_H
#define NCNN_ALLOCATOR_H

#include <stddef.h>
#include <stdlib.h>

#include <list>
#include <mutex>
#include <utility>

namespace ncnn {

// Tensors start on this boundary (AVX registers, cache lines).
#define NCNN_MALLOC_ALIGN 64
// Kernels may read this many bytes past the end of a block.
#define NCNN_MALLOC_OVERREAD 64

static inline size_t alignSize(size_t sz, int n)
{
    return (sz + n - 1) & -n;
}

// Blocks of this size and more start on a huge-page boundary and are
// offered to the system for huge pages: a large tensor's first use then
// faults once per 2 MiB instead of once per 4 KiB.
#define NCNN_HUGE_BLOCK_SIZE (4u << 20)
#define NCNN_HUGE_PAGE_SIZE (2u << 20)

// Where the system has huge pages, asks for them over [ptr, ptr + size).
void advise_huge_pages(void* ptr, size_t size);

static inline void* fastMalloc(size_t size)
{
    void* ptr = 0;
    const bool huge = size >= NCNN_HUGE_BLOCK_SIZE;
    if (posix_memalign(&ptr, huge ? NCNN_HUGE_PAGE_SIZE : NCNN_MALLOC_ALIGN, size + NCNN_MALLOC_OVERREAD))
        return 0;
    if (huge)
        advise_huge_pages(ptr, size);
    return ptr;
}

static inline void fastFree(void* ptr)
{
    free(ptr);
}

static inline int NCNN_XADD(int* addr, int delta)
{
    return __atomic_fetch_add(addr, delta, __ATOMIC_ACQ_REL);
}

class Allocator
{
public:
    virtual ~Allocator();
    virtual void* fastMalloc(size_t size) = 0;
    virtual void fastFree(void* ptr) = 0;
};

// Keeps freed blocks for reuse; safe to share between threads.
class PoolAllocator : public Allocator
{
public:
    PoolAllocator();
    ~PoolAllocator();

    // blocks whose size is within ratio of a request may serve it
    void set_size_compare_ratio(float scr);
    void clear();

    virtual void* fastMalloc(size_t size);
    virtual void fastFree(void* ptr);

private:
    PoolAllocator(const PoolAllocator&);
    PoolAllocator& operator=(const PoolAllocator&);

    std::mutex budgets_lock;
    std::mutex payouts_lock;
    unsigned int size_compare_ratio; // 0~256
    std::list<std::pair<size_t, void*> > budgets;
    std::list<std::pair<size_t, void*> > payouts;
};

// The same without locks, for one thread.
class UnlockedPoolAllocator : public Allocator
{
public:
    UnlockedPoolAllocator();
    ~UnlockedPoolAllocator();

    void set_size_compare_ratio(float scr);
    void clear();

    virtual void* fastMalloc(size_t size);
    virtual void fastFree(void* ptr);

private:
    UnlockedPoolAllocator(const UnlockedPoolAllocator&);
    UnlockedPoolAllocator& operator=(const UnlockedPoolAllocator&);

    unsigned int size_compare_ratio;
    std::list<std::pair<size_t, void*> > budgets;
    std::list<std::pair<size_t, void*> > payouts;
};

} // namespace ncnn

#endif // NCNN_ALLOCATOR_H
