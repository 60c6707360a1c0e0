#include "FileBytes.h"

#include "AlignedMemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace profile {

namespace {

// One block of memory kept for the next call that needs one. glibc maps a large block afresh for
// each aligned_alloc and unmaps it on free, so a block freed and allocated again on every call
// would fault on every page, every call. The block is taken and given back with an atomic
// exchange: a thread that finds the slot empty allocates its own, the last block given back is
// kept and the one it displaces freed. While it waits, a block holds its own size in its first
// bytes.
class TSpareBlock {
public:
    explicit constexpr TSpareBlock(std::size_t limit) : limit_(limit) {}
    ~TSpareBlock() { FreeAligned(slot_.exchange(nullptr)); }
    TSpareBlock(const TSpareBlock&) = delete;
    TSpareBlock& operator=(const TSpareBlock&) = delete;

    // A block of at least size bytes, and in size how many it has; null without memory.
    char* Take(std::size_t& size) {
        if (char* kept = slot_.exchange(nullptr)) {
            std::size_t keptSize;
            std::memcpy(&keptSize, kept, sizeof keptSize);
            if (keptSize >= size) {
                size = keptSize;
                return kept;
            }
            FreeAligned(kept);
        }
        // Large reads into memory that starts a page in run at full speed; small ones need a cache line.
        const std::size_t alignment = size >= 4096 ? 4096 : 64;
        if (size > SIZE_MAX - alignment)
            return nullptr;
        size = (std::max(size, sizeof(std::size_t)) + alignment - 1) / alignment * alignment;
        return AllocateAligned(alignment, size);
    }

    // Keeps block, of size bytes, for the next Take, when it is no larger than the limit.
    void GiveBack(char* block, std::size_t size) {
        if (!block)
            return;
        if (size > limit_) {
            FreeAligned(block);
            return;
        }
        std::memcpy(block, &size, sizeof size);
        FreeAligned(slot_.exchange(block));
    }

private:
    std::atomic<char*> slot_{nullptr};
    std::size_t limit_;
};

// The memory of whole-file reads, and that of reads in chunks. Each is made on first use and freed
// when the library is unloaded (or the process ends), so that loading the library runs no code.
TSpareBlock& SpareBytes() {
    static TSpareBlock spare(KeptBytesLimit);
    return spare;
}

TSpareBlock& SpareChunk() {
    static TSpareBlock spare(ReadChunkSize);
    return spare;
}

} // namespace

TChunkMemory::TChunkMemory(std::size_t size) : size_(size), data_(SpareChunk().Take(size_)) {}

TChunkMemory::~TChunkMemory() {
    SpareChunk().GiveBack(data_, size_);
}

void TFileBytes::TGiveBack::operator()(char* data) const {
    SpareBytes().GiveBack(data, Capacity);
}

std::optional<TFileBytes> TFileBytes::Allocate(std::size_t size) {
    std::size_t capacity = std::max<std::size_t>(size, 1);
    char* data = SpareBytes().Take(capacity);
    if (!data)
        return std::nullopt;
    TFileBytes bytes;
    bytes.data_ = std::unique_ptr<char, TGiveBack>(data, TGiveBack{capacity});
    bytes.size_ = size;
    bytes.capacity_ = capacity;
    return bytes;
}

bool TFileBytes::Grow(std::size_t capacity) {
    if (capacity <= capacity_)
        return true;
    std::optional<TFileBytes> larger = Allocate(capacity);
    if (!larger)
        return false;
    std::memcpy(larger->Data(), data_.get(), size_);
    larger->size_ = size_;
    *this = std::move(*larger);
    return true;
}

} // namespace profile
