// Large blocks straight from the kernel.
#include "core/page_memory.h"

#include <sys/mman.h>

namespace platform::core {

std::uint8_t* MapPages(std::size_t bytes, PageSize pages) {
    // Map a huge page more than needed and give back the unaligned ends.
    const std::size_t padded = bytes + kHugePage;
    void* mapped = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start) munmap(mapped, aligned - start);
    const std::uintptr_t end = start + padded;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    auto* block = reinterpret_cast<std::uint8_t*>(aligned);
    // Only a hint: without it the block still works.
    if (pages == PageSize::Huge) madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void UnmapPages(std::uint8_t* block, std::size_t bytes) {
    if (block != nullptr) munmap(block, bytes);
}

}  // namespace platform::core
