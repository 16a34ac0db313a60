/*
 * Serves tensor memory from pools that keep freed blocks for later requests. A pooled block sits
 * in payouts while a caller holds it and in budgets while it waits for reuse, paired with its size
 * in both. fastMalloc searches budgets before it turns to the heap, and fastFree moves the block
 * back instead of releasing it. Both pools share the list helpers, which take no locks, so
 * PoolAllocator locks around them.
 */
#include "allocator.h"

#include <stdio.h>

namespace ncnn {

Allocator::~Allocator()
{
}

namespace {

// Takes a block of at least `size` bytes from `budgets` whose size is not far
// above the request, moving it to `payouts`; null when none fits.
void* take_budget(std::list<std::pair<size_t, void*> >& budgets,
                  std::list<std::pair<size_t, void*> >& payouts,
                  size_t size, unsigned int size_compare_ratio)
{
    for (std::list<std::pair<size_t, void*> >::iterator it = budgets.begin(); it != budgets.end(); ++it)
    {
        size_t bs = it->first;
        // The ratio counts in 256ths: at 192 a 1000-byte block serves requests of 750 to 1000
        // bytes. The first block that fits is taken, not the closest.
        if (bs >= size && ((bs * size_compare_ratio) >> 8) <= size)
        {
            void* ptr = it->second;
            budgets.erase(it);
            // Recorded with the block's own size, not the request's, so its known size does not
            // shrink with reuse.
            payouts.push_back(std::make_pair(bs, ptr));
            return ptr;
        }
    }
    return 0;
}

// Searches by address and returns false for a pointer this pool did not hand out.
bool return_payout(std::list<std::pair<size_t, void*> >& budgets,
                   std::list<std::pair<size_t, void*> >& payouts, void* ptr)
{
    for (std::list<std::pair<size_t, void*> >::iterator it = payouts.begin(); it != payouts.end(); ++it)
    {
        if (it->second == ptr)
        {
            budgets.push_back(*it);
            payouts.erase(it);
            return true;
        }
    }
    return false;
}

void free_all(std::list<std::pair<size_t, void*> >& blocks)
{
    for (std::list<std::pair<size_t, void*> >::iterator it = blocks.begin(); it != blocks.end(); ++it)
        ncnn::fastFree(it->second);
    blocks.clear();
}

unsigned int ratio_from(float scr)
{
    if (scr < 0.f || scr > 1.f)
    {
        fprintf(stderr, "invalid size compare ratio %f\n", scr);
        return 192;
    }
    // 0.75 gives 192; 1 gives 256, which accepts only blocks of exactly the requested size.
    return (unsigned int)(scr * 256);
}

} // namespace

PoolAllocator::PoolAllocator()
    : size_compare_ratio(192)
{
}

PoolAllocator::~PoolAllocator()
{
    // clear frees only idle blocks; whatever is left in payouts is still held by a caller.
    clear();
    if (!payouts.empty())
    {
        fprintf(stderr, "FATAL ERROR! pool allocator destroyed too early\n");
        free_all(payouts);
    }
}

void PoolAllocator::set_size_compare_ratio(float scr)
{
    size_compare_ratio = ratio_from(scr);
}

void PoolAllocator::clear()
{
    std::lock_guard<std::mutex> lock(budgets_lock);
    free_all(budgets);
}

void* PoolAllocator::fastMalloc(size_t size)
{
    {
        // A block moves between the lists, so both locks are held. fastFree takes them in the same
        // order, which prevents a deadlock.
        std::lock_guard<std::mutex> lock_b(budgets_lock);
        std::lock_guard<std::mutex> lock_p(payouts_lock);
        void* ptr = take_budget(budgets, payouts, size, size_compare_ratio);
        if (ptr)
            return ptr;
    }
    // Runs outside the locks, so a slow heap call does not hold up other threads. The ncnn::
    // prefix picks the free function; without it the method would call itself.
    void* ptr = ncnn::fastMalloc(size);
    if (!ptr)
        return 0;
    std::lock_guard<std::mutex> lock(payouts_lock);
    payouts.push_back(std::make_pair(size, ptr));
    return ptr;
}

void PoolAllocator::fastFree(void* ptr)
{
    {
        std::lock_guard<std::mutex> lock_b(budgets_lock);
        std::lock_guard<std::mutex> lock_p(payouts_lock);
        if (return_payout(budgets, payouts, ptr))
            return;
    }
    fprintf(stderr, "FATAL ERROR! pool allocator get wild %p\n", ptr);
    // A pointer found in neither call's records goes straight to the heap.
    ncnn::fastFree(ptr);
}

UnlockedPoolAllocator::UnlockedPoolAllocator()
    : size_compare_ratio(192)
{
}

UnlockedPoolAllocator::~UnlockedPoolAllocator()
{
    clear();
    if (!payouts.empty())
    {
        fprintf(stderr, "FATAL ERROR! unlocked pool allocator destroyed too early\n");
        free_all(payouts);
    }
}

void UnlockedPoolAllocator::set_size_compare_ratio(float scr)
{
    size_compare_ratio = ratio_from(scr);
}

void UnlockedPoolAllocator::clear()
{
    free_all(budgets);
}

void* UnlockedPoolAllocator::fastMalloc(size_t size)
{
    void* ptr = take_budget(budgets, payouts, size, size_compare_ratio);
    if (ptr)
        return ptr;
    ptr = ncnn::fastMalloc(size);
    if (!ptr)
        return 0;
    payouts.push_back(std::make_pair(size, ptr));
    return ptr;
}

void UnlockedPoolAllocator::fastFree(void* ptr)
{
    // The block stays allocated for reuse until clear or the destructor.
    if (return_payout(budgets, payouts, ptr))
        return;
    fprintf(stderr, "FATAL ERROR! unlocked pool allocator get wild %p\n", ptr);
    ncnn::fastFree(ptr);
}

} // namespace ncnn
