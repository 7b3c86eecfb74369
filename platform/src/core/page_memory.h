// Large blocks straight from the kernel: zero-filled, on a huge-page boundary, with huge pages
// asked for where wanted. Faulting in fresh memory costs more than anything done with it
// afterwards (on a virtual machine, up to a millisecond a megabyte in 4 KiB pages), and 2 MiB
// pages usually fault in many times faster, but at times the kernel takes several milliseconds
// to clear each one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::core {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

constexpr std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

enum class PageSize : std::uint8_t { Huge, Small };

// `bytes` of zeroed memory starting on a huge-page boundary; null when the kernel refuses.
// With huge pages asked for, whole huge pages of it are backed by huge pages, a tail shorter
// than one by small ones.
std::uint8_t* MapPages(std::size_t bytes, PageSize pages = PageSize::Huge);
// Gives back a block from MapPages, with the size it was mapped with.
void UnmapPages(std::uint8_t* block, std::size_t bytes);

}  // namespace platform::core
