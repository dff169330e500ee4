/*
 * Checks the thread pool behind the pthreadpool C functions: the tests build a ThreadPool, hand
 * its get() to the parallelize calls and count what the items did. For the loop shapes, each
 * callback reaches a shared Coverage through the void pointer and marks its box, and the test
 * reads the counts once the call has returned. Further tests cover skipped loops, several callers
 * on one pool, the cores the workers run on, pools ended at once, and which loaded object the
 * engine's imported functions resolve to.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <pthreadpool.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_place.hpp"
#include "vision/pool_imports.hpp"
#include "vision/thread_pool.hpp"
#include "wait_until.hpp"

namespace velquin {
namespace {

// What the loops saw: how often each element of the index space was covered, and on how many
// threads.
struct Coverage {
    // Must stay declared before hits: members are initialised in this order, and the size of hits
    // comes from size(), which reads dims.
    std::vector<std::size_t> dims;
    // Atomic, because mark counts outside the lock. Atomics can't be moved, so the vector gets its
    // full size in the constructor and never grows.
    std::vector<std::atomic<int>> hits;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    explicit Coverage(std::vector<std::size_t> d) : dims(std::move(d)), hits(size()) {}
    std::size_t size() const {
        std::size_t n = 1;
        for (auto d : dims) n *= d;
        return n;
    }
    // Marks the box starting at `start` with sizes `extent` (1 where untiled).
    void mark(std::vector<std::size_t> start, std::vector<std::size_t> extent) {
        {
            // The lock covers only the set of thread ids. It is released before the counting, so
            // that the items of a loop can still overlap.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Walks the box like an odometer, last dimension fastest. In a 7 x 9 space, start {3, 4}
        // with extent {3, 4} visits rows 3 to 5 and columns 4 to 7.
        std::vector<std::size_t> at = start;
        for (;;) {
            std::size_t flat = 0;
            // Row-major index: {3, 4} in 7 x 9 gives 3 * 9 + 4 = 31. The box has to lie inside
            // dims, as the result is used unchecked.
            for (std::size_t d = 0; d < dims.size(); ++d) flat = flat * dims[d] + at[d];
            ++hits[flat];
            std::size_t d = dims.size();
            // Steps the last coordinate. One that reaches the end of its extent goes back to its
            // start and carries into the dimension before it.
            while (d-- > 0) {
                if (++at[d] < start[d] + extent[d]) break;
                at[d] = start[d];
            }
            // When every dimension has carried, the test d-- > 0 fails at zero and still
            // decrements, so d wraps to the largest size_t. That value means the whole box is
            // done.
            if (d == static_cast<std::size_t>(-1)) return;
        }
    }
};

using Loop = std::function<void(pthreadpool_t, Coverage&)>;

struct Shape {
    const char* name;
    // Has to repeat the ranges that the loop below passes to pthreadpool, since the expected
    // elements are computed from it.
    std::vector<std::size_t> dims;
    Loop loop;
};

// One entry for each loop shape under test. In the tiled ones no tile size divides its range, so
// the shorter last tile is tested too: 37 in tiles of 5 ends with a tile of 2. The callbacks
// capture nothing, because pthreadpool takes plain function pointers.
std::vector<Shape> shapes() {
    return {
        {"1d", {37}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_1d(p, [](void* x, size_t i) { static_cast<Coverage*>(x)->mark({i}, {1}); }, &cov,
                                        37, 0);
         }},
        {"1d tile 1d", {37}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_1d_tile_1d(
                 p, [](void* x, size_t i, size_t n) { static_cast<Coverage*>(x)->mark({i}, {n}); }, &cov, 37, 5, 0);
         }},
        {"2d", {7, 9}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_2d(
                 p, [](void* x, size_t i, size_t j) { static_cast<Coverage*>(x)->mark({i, j}, {1, 1}); }, &cov, 7, 9, 0);
         }},
        {"2d tile 1d", {7, 9}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_2d_tile_1d(
                 p, [](void* x, size_t i, size_t j, size_t n) { static_cast<Coverage*>(x)->mark({i, j}, {1, n}); },
                 &cov, 7, 9, 4, 0);
         }},
        {"2d tile 2d", {7, 9}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_2d_tile_2d(
                 p,
                 [](void* x, size_t i, size_t j, size_t ni, size_t nj) {
                     static_cast<Coverage*>(x)->mark({i, j}, {ni, nj});
                 },
                 &cov, 7, 9, 3, 4, 0);
         }},
        {"3d", {3, 4, 5}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_3d(
                 p, [](void* x, size_t i, size_t j, size_t k) { static_cast<Coverage*>(x)->mark({i, j, k}, {1, 1, 1}); },
                 &cov, 3, 4, 5, 0);
         }},
        {"3d tile 2d", {3, 4, 5}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_3d_tile_2d(
                 p,
                 [](void* x, size_t i, size_t j, size_t k, size_t nj, size_t nk) {
                     static_cast<Coverage*>(x)->mark({i, j, k}, {1, nj, nk});
                 },
                 &cov, 3, 4, 5, 3, 2, 0);
         }},
        {"4d", {2, 3, 4, 5}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_4d(
                 p,
                 [](void* x, size_t i, size_t j, size_t k, size_t l) {
                     static_cast<Coverage*>(x)->mark({i, j, k, l}, {1, 1, 1, 1});
                 },
                 &cov, 2, 3, 4, 5, 0);
         }},
        {"4d tile 2d", {2, 3, 4, 5}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_4d_tile_2d(
                 p,
                 [](void* x, size_t i, size_t j, size_t k, size_t l, size_t nk, size_t nl) {
                     static_cast<Coverage*>(x)->mark({i, j, k, l}, {1, 1, nk, nl});
                 },
                 &cov, 2, 3, 4, 5, 3, 2, 0);
         }},
        {"5d", {2, 2, 3, 2, 3}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_5d(
                 p,
                 [](void* x, size_t i, size_t j, size_t k, size_t l, size_t m) {
                     static_cast<Coverage*>(x)->mark({i, j, k, l, m}, {1, 1, 1, 1, 1});
                 },
                 &cov, 2, 2, 3, 2, 3, 0);
         }},
        {"5d tile 2d", {2, 2, 3, 5, 7}, [](pthreadpool_t p, Coverage& cov) {
             pthreadpool_parallelize_5d_tile_2d(
                 p,
                 [](void* x, size_t i, size_t j, size_t k, size_t l, size_t m, size_t nl, size_t nm) {
                     static_cast<Coverage*>(x)->mark({i, j, k, l, m}, {1, 1, 1, nl, nm});
                 },
                 &cov, 2, 2, 3, 5, 7, 2, 3, 0);
         }},
        {"6d tile 2d", {2, 1, 2, 3, 5, 7}, [](pthreadpool_t p, Coverage& cov) {
             // The one shape run with a flag set, so a non-zero flags argument is covered as well.
             pthreadpool_parallelize_6d_tile_2d(
                 p,
                 [](void* x, size_t i, size_t j, size_t k, size_t l, size_t m, size_t n, size_t nm, size_t nn) {
                     static_cast<Coverage*>(x)->mark({i, j, k, l, m, n}, {1, 1, 1, 1, nm, nn});
                 },
                 &cov, 2, 1, 2, 3, 5, 7, 4, 3, PTHREADPOOL_FLAG_DISABLE_DENORMALS);
         }},
    };
}

// Every loop shape the engine uses covers each element exactly once, on the caller's thread
// alone and on a pool, also many times in a row with the workers woken from their sleep, and on
// a pool grown and shrunk in between.
TEST(ThreadPool, EveryLoopCoversEachElementOnce) {
    ThreadPool one(1);
    ThreadPool four(4, "the test");
    ThreadPool resized(2);
    EXPECT_EQ(four.threads(), 4);
    EXPECT_EQ(pthreadpool_get_threads_count(one.get()), 1U);
    EXPECT_EQ(pthreadpool_get_threads_count(four.get()), 4U);
    for (const Shape& shape : shapes()) {
        for (ThreadPool* pool : {&one, &four, &resized}) {
            for (int round = 0; round < 50; ++round) {
                // Resizes between loops, while the pool is idle. The next shape starts again at
                // one thread, so the pool goes through the same growth and shrinking for each
                // shape.
                if (pool == &resized && round % 10 == 0) {
                    const int threads = 1 + (round / 10 * 3) % 4;  // 1, 4, 3, 2, 1
                    pool->resize(threads);
                    ASSERT_EQ(pool->threads(), threads);
                    ASSERT_EQ(pthreadpool_get_threads_count(pool->get()), static_cast<std::size_t>(threads));
                }
                // Fresh for each round, so the count must be exactly one: zero is a lost element,
                // two an element handed out twice.
                Coverage cov(shape.dims);
                shape.loop(pool->get(), cov);
                for (std::size_t i = 0; i < cov.size(); ++i) {
                    ASSERT_EQ(cov.hits[i].load(), 1) << shape.name << " element " << i << " on " << pool->threads()
                                                     << " threads, round " << round;
                }
                // Also holds for the resized pool in rounds 0 to 9 and 40 to 49. Larger pools get
                // no such check, since one thread may finish a short loop before the others wake.
                if (pool->threads() == 1) {
                    EXPECT_EQ(cov.threads.size(), 1U) << shape.name;
                }
            }
        }
    }
}

// A pool told to skip its loops runs none of their work: a run whose results are wanted no more
// ends at once.
TEST(ThreadPool, SkippedLoopsRunNothing) {
    for (int threads : {1, 3}) {
        ThreadPool pool(threads);
        std::atomic<int> total{0};
        auto add = [](void* p, size_t) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
        // Shows first that the loop does count to 40, so the unchanged total after skip_loops
        // means something.
        pthreadpool_parallelize_1d(pool.get(), add, &total, 40, 0);
        EXPECT_EQ(total.load(), 40);
        pool.skip_loops();
        pthreadpool_parallelize_1d(pool.get(), add, &total, 40, 0);
        EXPECT_EQ(total.load(), 40) << "on " << threads << " threads";
    }
}

TEST(ThreadPool, WorkSpreadsOverTheThreadsAndLoopsFromSeveralCallersTakeTurns) {
    ThreadPool four(4);
    // Each item waits for a second thread to have taken one: the caller cannot do them all alone
    // however late the workers wake.
    struct Spread {
        std::mutex mutex;
        std::condition_variable joined;
        std::set<std::thread::id> threads;
        std::atomic<int> done{0};
        // One deadline for all items, fixed here. If no second thread ever comes, the waits run
        // out together instead of one after another, and the test fails rather than hangs.
        const std::chrono::steady_clock::time_point give_up = std::chrono::steady_clock::now() + testing::kPatience;
    } spread;
    pthreadpool_parallelize_1d(
        four.get(),
        [](void* p, size_t) {
            auto& s = *static_cast<Spread*>(p);
            std::unique_lock lock(s.mutex);
            s.threads.insert(std::this_thread::get_id());
            s.joined.notify_all();
            // Waiting releases the mutex, which lets another thread add its id. The set only
            // grows, so once two threads are in it the remaining items pass straight through.
            s.joined.wait_until(lock, s.give_up, [&] { return s.threads.size() > 1; });
            ++s.done;
        },
        &spread, 64, 0);
    EXPECT_EQ(spread.done.load(), 64);
    EXPECT_GT(spread.threads.size(), 1U);

    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    // Three outside threads post loops to the same pool at once. A loop lost or run twice while
    // they compete would shift the total from 6000.
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                pthreadpool_parallelize_1d(
                    four.get(), [](void* p, size_t) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &total, 10,
                    PTHREADPOOL_FLAG_YIELD_WORKERS);
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(total.load(), 3 * 200 * 10);
}

// The workers keep to the pool's place as they take up a loop: a tracker's threads stay on its
// part of the cores.
TEST(ThreadPool, WorkersKeepToThePoolsPlace) {
    const CoreSet all = process_cores();
    // With a single core the chosen part could not differ from the whole set, and a worker that
    // ignored the place would go unnoticed.
    if (all.count() < 2) GTEST_SKIP() << "needs two cores";
    ThreadPool pool(3);
    ThreadPlace place;
    const CoreSet last = part_of(all, all.count() - 1, all.count());
    place.set(last);
    pool.place(&place);
    struct Seen {
        // Set as the object is built, on the test's own thread, which is also the one that calls
        // the loop.
        std::thread::id caller = std::this_thread::get_id();
        std::mutex mutex;
        std::vector<CoreSet> workers;
    } seen;
    pthreadpool_parallelize_1d(
        pool.get(),
        [](void* p, size_t) {
            auto& s = *static_cast<Seen*>(p);
            // Keeps each item busy long enough for the workers to wake and take some; otherwise
            // the caller could finish all 64 alone.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The caller takes items too, but the check is about the pool's workers, so its
            // affinity is not recorded.
            if (std::this_thread::get_id() == s.caller) return;
            CoreSet mine;
            pthread_getaffinity_np(pthread_self(), sizeof(mine.cpus), &mine.cpus);
            std::lock_guard lock(s.mutex);
            s.workers.push_back(mine);
        },
        &seen, 64, 0);
    // Without this, an empty list would let the comparison below pass with nothing compared.
    ASSERT_FALSE(seen.workers.empty()) << "no worker took part";
    for (const CoreSet& cores : seen.workers) EXPECT_EQ(cores, last);
}

// A loop posted, or the pool ended, before its workers first ran: neither waits for ever.
TEST(ThreadPool, PoolsUsedOrEndedAtOnceDoNotHang) {
    std::atomic<int> total{0};
    // Even rounds post a loop straight after construction, odd rounds destroy the pool unused.
    // Many rounds give the start-up race many chances, and a failure would show as a test that
    // does not end.
    for (int i = 0; i < 300; ++i) {
        ThreadPool pool(3);
        if (i % 2 == 0)
            pthreadpool_parallelize_1d(
                pool.get(), [](void* p, size_t) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &total, 6, 0);
    }
    // 150 of the 300 rounds post a loop of 6 items, so 900 in all.
    EXPECT_EQ(total.load(), 150 * 6);
}

// Each thread pool function the inference engine calls resolves to ours, in the program that
// holds it: our pool is never handed to the thread pool library's own functions. (The build
// stops before this when ours lacks one.)
TEST(ThreadPool, EveryFunctionTheEngineCallsIsOurs) {
    Dl_info ours{};
    // The object that holds pthreadpool_create is the yardstick for every other function.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&pthreadpool_create), &ours), 0);
    int checked = 0;
    for (const char* const* name = kEngineImports; *name != nullptr; ++name, ++checked) {
        // Looks the name up in the global search order of the running program, so it finds the
        // definition that comes first there.
        void* function = dlsym(RTLD_DEFAULT, *name);
        ASSERT_NE(function, nullptr) << *name;
        Dl_info found{};
        ASSERT_NE(dladdr(function, &found), 0) << *name;
        // Compares load addresses, which tell the loaded objects apart; the file name only serves
        // the message.
        EXPECT_EQ(found.dli_fbase, ours.dli_fbase) << *name << " resolves to " << found.dli_fname;
    }
    // An empty import list would skip the loop and pass without checking anything.
    EXPECT_GT(checked, 0) << "the engine's library was read as calling no thread pool function";
}

}  // namespace
}  // namespace velquin
