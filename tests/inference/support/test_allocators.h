// Allocators that let a test see where a layer or a tensor gets its memory.
#ifndef TESTS_INFERENCE_SUPPORT_TEST_ALLOCATORS_H
#define TESTS_INFERENCE_SUPPORT_TEST_ALLOCATORS_H

#include "allocator.h"

namespace support {

// Counts blocks handed out and given back, so that a test sees when storage
// is freed and what is still held.
class CountingAllocator : public ncnn::Allocator
{
public:
    void* fastMalloc(size_t size) override
    {
        mallocs++;
        return ncnn::fastMalloc(size);
    }
    void fastFree(void* ptr) override
    {
        frees++;
        ncnn::fastFree(ptr);
    }
    int live() const
    {
        return mallocs - frees;
    }
    int mallocs = 0;
    int frees = 0;
};

// Refuses every request, to see that outputs come from the allocator a test
// names and that the refusal is reported.
class RefusingAllocator : public ncnn::Allocator
{
public:
    void* fastMalloc(size_t /*size*/) override
    {
        requests++;
        return 0;
    }
    void fastFree(void* /*ptr*/) override
    {
    }
    int requests = 0;
};

} // namespace support

#endif // TESTS_INFERENCE_SUPPORT_TEST_ALLOCATORS_H
