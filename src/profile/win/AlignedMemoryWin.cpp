/*
 * Aligned blocks from _aligned_malloc, which must go back through _aligned_free, not plain free.
 */
#include "../AlignedMemory.h"

#include <malloc.h>

namespace profile {

char* AllocateAligned(std::size_t alignment, std::size_t size) {
    return static_cast<char*>(_aligned_malloc(size, alignment));
}

void FreeAligned(char* block) {
    _aligned_free(block);
}

} // namespace profile
