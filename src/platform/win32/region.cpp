// Large regions for the tools' pools: reserved and committed at once; Windows gives the pages
// (zeroed) when they are first touched. Large pages would need a privilege the tools do not ask
// for.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace lq {

void* platform_region_alloc(uint64_t size) {
    if (size == 0 || size > (uint64_t{1} << 40)) return nullptr;
    return VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT,
                        PAGE_READWRITE);
}

void platform_region_free(void* region, uint64_t) {
    if (region != nullptr) VirtualFree(region, 0, MEM_RELEASE);
}

} // namespace lq
