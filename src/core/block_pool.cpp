/*
 * Keeps returned blocks in a last-in, first-out list linked through their own memory, and turns to
 * the heap only when it is empty.
 */
#include "core/block_pool.hpp"

#include <new>

namespace velquin {

BlockPool::BlockPool(std::size_t size, std::size_t align) : size_(size), align_(align) {}

BlockPool::~BlockPool() {
    while (free_ != nullptr) {
        Free* block = free_;
        free_ = block->next;
        ::operator delete(static_cast<void*>(block), std::align_val_t(align_));
    }
}

void* BlockPool::take() {
    {
        std::lock_guard lock(mutex_);
        if (free_ != nullptr) {
            Free* block = free_;
            free_ = block->next;
            return block;
        }
    }
    return ::operator new(size_, std::align_val_t(align_));
}

void BlockPool::give_back(void* block) noexcept {
    std::lock_guard lock(mutex_);
    // The link overwrites the start of the block, so its object must already be destroyed.
    free_ = new (block) Free{free_};
}

}  // namespace velquin
