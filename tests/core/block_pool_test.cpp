/*
 * Checks that a block given back is the next one handed out, first on the pool itself, then
 * through positions built by position_class.
 */
#include "core/block_pool.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "core/position.hpp"

namespace velquin {
namespace {

TEST(BlockPoolTest, ABlockGivenBackIsTakenAgainFromAnyThread) {
    BlockPool pool(48, 16);
    void* first = pool.take();
    void* second = pool.take();
    EXPECT_NE(first, second);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
    // The join completes the return before the next take, so the address must come back although
    // another thread gave it.
    std::thread([&] { pool.give_back(first); }).join();
    EXPECT_EQ(pool.take(), first);
    pool.give_back(second);
    pool.give_back(first);
}

// What a tracker builds every frame: each position goes into the block of one dropped before it.
struct Plain : Position {
    Plain(LandmarkMapPtr, UsedPrimitives used) : used(std::move(used)) {}
    UsedPrimitives used;
};

TEST(BlockPoolTest, APositionMadeAfterOneIsDroppedTakesItsBlock) {
    const PositionClass make = position_class<Plain>();
    const UsedPrimitives used(NameSet{"p"});
    PositionPtr kept = make(nullptr, used);
    // The temporary PositionPtr dies with this statement, so this address may be compared but
    // never dereferenced.
    const Position* dropped = make(nullptr, used).get();
    const PositionPtr next = make(nullptr, used);
    EXPECT_EQ(next.get(), dropped);
    EXPECT_NE(next.get(), kept.get());
    EXPECT_EQ(&*dynamic_cast<Plain&>(*next).used, &*used);
}

}  // namespace
}  // namespace velquin
