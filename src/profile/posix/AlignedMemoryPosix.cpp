#include "../AlignedMemory.h"

#include <cstdlib>

namespace profile {

char* AllocateAligned(std::size_t alignment, std::size_t size) {
    return static_cast<char*>(std::aligned_alloc(alignment, size));
}

void FreeAligned(char* block) {
    std::free(block);
}

} // namespace profile
