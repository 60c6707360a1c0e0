#pragma once

#include <cstddef>

// Aligned memory and its release, as each system gives it: the C library's where it has
// aligned_alloc (posix/AlignedMemoryPosix.cpp), the C runtime's own pair on Windows, whose free
// cannot release aligned blocks (win/AlignedMemoryWin.cpp).
namespace profile {

// size bytes aligned to alignment (a power of two, size a multiple of it); null without memory.
char* AllocateAligned(std::size_t alignment, std::size_t size);

// Frees a block from AllocateAligned; null is ignored.
void FreeAligned(char* block);

} // namespace profile
