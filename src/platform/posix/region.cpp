// Large regions for the tools' pools: anonymous mappings aligned to 2 MiB, which the kernel may
// back with transparent huge pages when they are first written.
#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace lq {

namespace {

constexpr uint64_t kLargePage = uint64_t{2} << 20;

} // namespace

void* platform_region_alloc(uint64_t size) {
    if (size == 0 || size > (uint64_t{1} << 40)) return nullptr;
    // One large page more than asked, so that the region can start on a large-page boundary;
    // the slack before and after it is unmapped again.
    const uint64_t mapped = size + kLargePage;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (start + kLargePage - 1) & ~static_cast<uintptr_t>(kLargePage - 1);
    if (aligned > start) munmap(base, aligned - start);
    const uintptr_t end = start + mapped;
    const uintptr_t used_end = aligned + size;
    if (end > used_end) munmap(reinterpret_cast<void*>(used_end), end - used_end);
#ifdef MADV_HUGEPAGE
    // Only a hint: without transparent huge pages the region works the same with small ones.
    (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void platform_region_free(void* region, uint64_t size) {
    if (region != nullptr && size != 0) munmap(region, size);
}

} // namespace lq
