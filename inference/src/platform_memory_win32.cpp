#include "allocator.h"

namespace ncnn {

// Windows gives large pages only to processes holding the lock-pages
// privilege; ordinary blocks stay on normal pages.
void advise_huge_pages(void*, size_t)
{
}

} // namespace ncnn
