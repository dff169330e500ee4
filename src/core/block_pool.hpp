#pragma once
// Memory for objects that are made and dropped every frame, such as positions: blocks of one size
// that go back to a free list when their object goes and are handed out again, so a warm frame
// loop takes nothing from the heap. A block may be given back on another thread than the one
// that took it.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>

namespace velquin {

class BlockPool {
public:
    BlockPool(std::size_t size, std::size_t align);
    // Frees the blocks it holds; a block still taken must not outlive the pool.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A free block, or a new one from the heap when none is free.
    void* take();
    void give_back(void* block) noexcept;

    // The pool of blocks of `Size` bytes aligned to `Align`. It is never destroyed: an object
    // kept by a static may give its block back while the program ends.
    template <std::size_t Size, std::size_t Align>
    static BlockPool& of() {
        static BlockPool* const pool = new BlockPool(Size, Align);
        return *pool;
    }

private:
    struct Free {
        Free* next;
    };
    const std::size_t size_;
    const std::size_t align_;
    std::mutex mutex_;
    Free* free_ = nullptr;
};

// An allocator of single objects from the pool of their size (std::allocate_shared makes its
// object and the shared count in one such block); anything else comes from the heap.
template <class T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(pool().take());
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1) return std::allocator<T>().deallocate(p, n);
        pool().give_back(p);
    }

    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }

private:
    static BlockPool& pool() {
        return BlockPool::of<std::max(sizeof(T), sizeof(void*)), std::max(alignof(T), alignof(void*))>();
    }
};

}  // namespace velquin
