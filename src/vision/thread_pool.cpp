/*
 * Runs the engine's parallel loops on a set of worker threads together with the calling thread.
 * Each C entry point packs its ranges, tiles and task into a Job, and dispatch hands that to the
 * pool, or runs it in place when there is none. The pool cuts the items into one part per thread,
 * opens the loop, wakes the workers, works along as thread 0, then closes the loop and waits for
 * those that joined. Loops and resizes of one pool share its job, parts and counters, so a mutex
 * keeps them apart. ThreadPool wraps the pool and turns a refused thread into an error.
 */
#include "vision/thread_pool.hpp"

#include <fcntl.h>
#include <pthreadpool.h>
#include <sched.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "core/thread_place.hpp"
#include "core/wait_word.hpp"

namespace {

// The digit, start and size arrays have this length, and make_job does not check its lists against
// it: more dimensions would write past their ends.
constexpr int kMaxDims = 6;
// Items are handed out in pieces this much smaller than an even share, so a worker that loses
// its processor midway holds up little.
constexpr std::size_t kPiecesPerThread = 16;

using velquin::await_change;
using velquin::wake_sleepers;
using Word = velquin::WaitWord;

// Counts the processors in the affinity mask, not those of the machine: a process held to 4 of 16
// gets 4. A failed call counts as 1.
int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// The time the calling thread, or the thread whose schedstat file `fd` is, has spent ready to
// run but waiting for a processor: the scheduler's own account, in milliseconds (0 when the
// system keeps none).
double queue_wait_ms(int fd) {
    if (fd < 0) return 0.0;
    char text[96];
    // Reading at offset 0 gives the current figures each time, without reopening the file or
    // moving a shared file position.
    const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0) return 0.0;
    text[n] = '\0';
    unsigned long long run = 0, wait = 0;
    // The second field is the wait in nanoseconds: "5000000 2500000 12" gives 2.5 ms.
    if (std::sscanf(text, "%llu %llu", &run, &wait) != 2) return 0.0;
    return static_cast<double>(wait) / 1e6;
}

// The path means whichever thread opens it, so a thread must open its own account; afterwards
// other threads can read through the descriptor.
int open_schedstat() { return open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC); }

// The calling thread's own scheduler account, open for as long as the thread lives.
class OwnSchedstat {
public:
    OwnSchedstat() : fd_(open_schedstat()) {}
    ~OwnSchedstat() {
        if (fd_ >= 0) close(fd_);
    }
    OwnSchedstat(const OwnSchedstat&) = delete;
    OwnSchedstat& operator=(const OwnSchedstat&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Flush-to-zero and denormals-are-zero for the scope, as the engine asks for its operators.
class DenormalsOff {
public:
    explicit DenormalsOff(bool off) {
#if defined(__x86_64__) || defined(__i386__)
        if (!off) return;
        // The whole control register is kept and put back, so the caller's rounding and exception
        // settings survive. It belongs to the thread, which is why each thread that runs items
        // needs a scope of its own.
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040U);
        active_ = true;
#else
        (void)off;
#endif
    }
    ~DenormalsOff() {
#if defined(__x86_64__) || defined(__i386__)
        if (active_) _mm_setcsr(saved_);
#endif
    }
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;

private:
    unsigned saved_ = 0;
    bool active_ = false;
};

// One parallel loop: up to six dimensions, each cut into tiles; items are the tiles, the last
// dimension running fastest.
struct Job {
    using Call = void (*)(const Job&, const std::size_t* start, const std::size_t* size);
    // Adapter for one loop shape: casts `task` back to its real type and passes it the starts and
    // sizes that this shape takes.
    Call call = nullptr;
    void* task = nullptr;
    void* context = nullptr;
    int dims = 0;
    std::size_t range[kMaxDims]{};
    // An untiled dimension has tile 1. A range of 10 with tile 4 has count 3, and its last tile
    // covers only 2.
    std::size_t tile[kMaxDims]{};
    std::size_t count[kMaxDims]{};
    // Product of the counts, so 0 as soon as one range is 0.
    std::size_t items = 0;
    std::uint32_t flags = 0;
};

// Runs items first to last - 1. The flat number is split once into one digit per dimension, then
// counted up like an odometer: with counts {2, 3}, item 4 is digits {1, 1}. Every count must be
// above 0, since the split divides by it; callers therefore leave out jobs without items.
void run_items(const Job& job, std::size_t first, std::size_t last) {
    std::size_t digit[kMaxDims];
    std::size_t rest = first;
    for (int d = job.dims - 1; d >= 0; --d) {
        digit[d] = rest % job.count[d];
        rest /= job.count[d];
    }
    std::size_t start[kMaxDims], size[kMaxDims];
    for (std::size_t i = first; i < last; ++i) {
        for (int d = 0; d < job.dims; ++d) {
            start[d] = digit[d] * job.tile[d];
            // Cuts the last tile to what is left: with range 10 and tile 4, digit 2 starts at 8
            // and has size 2.
            size[d] = std::min(job.tile[d], job.range[d] - start[d]);
        }
        job.call(job, start, size);
        // Carries leftwards only while a digit wraps: with counts {2, 3}, {0, 2} becomes {1, 0}.
        for (int d = job.dims - 1; d >= 0 && ++digit[d] == job.count[d]; --d) digit[d] = 0;
    }
}

// A loop is open while its items are being handed out. A worker joins it only while it is open,
// and its caller waits only for the workers that joined: a worker that has not come to the loop
// by then, as when it waits for a processor, holds nothing up.
constexpr std::uint32_t kOpen = 1U << 31;

}  // namespace

struct pthreadpool {
    // The worker holds a reference to its slot, so a slot must stay at its address while the
    // thread runs.
    struct WorkerSlot {
        std::thread thread;
        // Its scheduler account, opened by the thread itself.
        std::atomic<int> stat_fd{-1};
    };

    explicit pthreadpool(std::size_t threads) { set_threads(threads); }
    // Going down to one thread joins every worker, so none touches the members once they are
    // destroyed.
    ~pthreadpool() { set_threads(1); }
    pthreadpool(const pthreadpool&) = delete;
    pthreadpool& operator=(const pthreadpool&) = delete;

    std::size_t threads() const { return threads_.load(std::memory_order_relaxed); }

    // The calling thread's wait for a processor, then each worker's.
    void queue_waits(std::vector<double>& ms) const {
        // Opened on a thread's first call here, so the first figure is that of whichever thread
        // asks, not of the one that made the pool.
        thread_local const OwnSchedstat own;
        ms.clear();
        ms.push_back(queue_wait_ms(own.fd()));
        for (const auto& w : workers_) ms.push_back(queue_wait_ms(w->stat_fd.load()));
    }

    void resize(std::size_t threads) {
        std::lock_guard lock(serial_);
        set_threads(threads);
    }

    // Looked at only as a loop is entered: a loop already handed out runs to its end. Nothing
    // clears the flag again.
    void skip_loops() { skipping_.store(true); }

    void place(const velquin::ThreadPlace* place) { place_.store(place, std::memory_order_release); }

    void run(const Job& job) {
        if (job.items == 0 || skipping_.load(std::memory_order_relaxed)) return;
        // Nothing to share out: the items run here without the lock, and no worker is woken.
        if (threads() == 1 || job.items == 1) {
            DenormalsOff denormals((job.flags & PTHREADPOOL_FLAG_DISABLE_DENORMALS) != 0);
            run_items(job, 0, job.items);
            return;
        }
        // There is one job_, one set of parts and one pair of counters, so a second caller waits
        // here until the first one's loop is over.
        std::lock_guard lock(serial_);
        // Plain writes are enough: the last loop has waited for all its joined workers, and no
        // worker reads these before it joins through entry_, which is opened below.
        job_ = job;
        parts_in_loop_ = threads();
        // With 1000 items on 4 threads, 1000 / (16 * 4) gives pieces of 15; small loops go out
        // item by item.
        chunk_ = std::max<std::size_t>(1, job.items / (kPiecesPerThread * parts_in_loop_));
        for (std::size_t t = 0; t < parts_in_loop_; ++t) {
            // Multiplying before dividing leaves no gap or overlap: 10 items on 4 threads split at
            // 0, 2, 5, 7 and 10.
            parts_[t].next.store(t * job.items / parts_in_loop_, std::memory_order_relaxed);
            parts_[t].end = (t + 1) * job.items / parts_in_loop_;
        }
        // Cleared before the loop opens, since a worker may join and finish at once and its count
        // must not be wiped.
        done_.store(0, std::memory_order_relaxed);
        entry_.store(kOpen, std::memory_order_release);
        // Only after the loop is open: a worker woken earlier could find it closed, go back to
        // waiting and miss it.
        generation_.fetch_add(1);
        wake_sleepers(generation_, asleep_);
        // The caller goes through every part, so when this returns each item has been claimed,
        // even if no worker came.
        work(0);
        // Closes the loop and reads the number of joined workers in one step: kOpen + 3 gives 3.
        // With two steps, a worker could join in between and be missed, and the caller would
        // return while it still ran items.
        const std::uint32_t joined = entry_.exchange(0) & ~kOpen;
        // Joined workers may still be in their last piece. The acquire makes what they wrote
        // visible to the caller before it returns.
        for (std::uint32_t done = done_.load(std::memory_order_acquire); done != joined;
             done = done_.load(std::memory_order_acquire))
            await_change(done_, done, caller_asleep_);
    }

private:
    // Thread `self` (0: the caller) runs its own part of the loop, then what is left of the
    // others'. Each thread keeps to the same part from one loop to the next, and the engine's
    // loops one after the other mostly split their data alike: a thread finds its part of the
    // last loop's output in its own core's cache.
    void work(std::size_t self) {
        DenormalsOff denormals((job_.flags & PTHREADPOOL_FLAG_DISABLE_DENORMALS) != 0);
        for (std::size_t k = 0; k < parts_in_loop_; ++k) {
            // Thread 2 of 4 takes the parts in the order 2, 3, 0, 1, so threads that finish early
            // do not all turn to the same part first.
            Part& part = parts_[(self + k) % parts_in_loop_];
            for (;;) {
                // The addition claims a piece for this thread alone. `next` may run past the end,
                // hence the check and the cut below: in a part of 0 to 250 with pieces of 15, the
                // last claim is 240 to 250. Relaxed order suffices, as joining has already made
                // the job visible.
                const std::size_t first = part.next.fetch_add(chunk_, std::memory_order_relaxed);
                if (first >= part.end) break;
                run_items(job_, first, std::min(first + chunk_, part.end));
            }
        }
    }

    // Counts this worker in only if the loop is still open. A plain addition could count it into a
    // loop already closed, which the caller no longer waits for; the exchange fails if entry_ has
    // changed, reloads it, and the open bit is tested again.
    bool join_loop() {
        std::uint32_t entry = entry_.load(std::memory_order_acquire);
        while ((entry & kOpen) != 0)
            if (entry_.compare_exchange_weak(entry, entry + 1)) return true;
        return false;
    }

    // Worker `index` (the pool's thread index + 1) runs while the pool has more threads than that.
    void worker_loop(std::size_t index, WorkerSlot& slot) {
        slot.stat_fd.store(open_schedstat());
        // Not read here: a loop may have been posted before this thread first ran.
        std::uint32_t seen = 0;
        bool poll = false;
        for (;;) {
            seen = await_change(generation_, seen, asleep_, poll);
            // Tested on every wake-up, before joining: stop_from lowers the limit first and then
            // changes generation_, so a worker woken by it finds itself beyond the limit.
            if (index >= limit_.load(std::memory_order_acquire)) {
                // Taken out of the slot before it is closed, so that later readers find -1 and
                // report 0.
                if (const int fd = slot.stat_fd.exchange(-1); fd >= 0) close(fd);
                return;
            }
            // The loop may be over already, or the wake-up was meant for workers being stopped;
            // either way there is nothing to do but wait again.
            if (!join_loop()) continue;
            if (const velquin::ThreadPlace* place = place_.load(std::memory_order_acquire)) place->keep_here();
            // Read while still counted in: once done_ has gone up, the caller may return and the
            // next loop may overwrite job_.
            poll = (job_.flags & PTHREADPOOL_FLAG_YIELD_WORKERS) == 0;
            work(index);
            // The worker's last touch of this loop; its results must be written by now, since the
            // caller may go on from here.
            done_.fetch_add(1);
            wake_sleepers(done_, caller_asleep_);
        }
    }

    // With serial_ held, or from the constructor and destructor.
    void set_threads(std::size_t threads) {
        threads = std::max<std::size_t>(1, threads);
        // The calling thread counts as one, so a pool of 4 has 3 workers.
        const std::size_t before = workers_.size() + 1;
        if (threads < before) {
            stop_from(threads);
        } else if (threads > before) {
            // Raised before the threads start: a new worker can pass its first wait at once if
            // generation_ has already moved, and would end itself under the old limit.
            limit_.store(threads, std::memory_order_release);
            try {
                for (std::size_t i = before; i < threads; ++i) {
                    workers_.push_back(std::make_unique<WorkerSlot>());
                    WorkerSlot* slot = workers_.back().get();
                    slot->thread = std::thread([this, i, slot] { worker_loop(i, *slot); });
                }
            } catch (...) {
                // Stops the workers started so far. parts_ has not been replaced yet, so it still
                // fits the old count.
                stop_from(before);
                throw;
            }
        }
        threads_.store(workers_.size() + 1, std::memory_order_relaxed);
        // Sized anew for every count, with index 0 for the caller. It is replaced only while no
        // loop runs, since the threads work from it.
        parts_ = std::make_unique<Part[]>(workers_.size() + 1);
    }

    // Ends the workers from index `threads` on.
    void stop_from(std::size_t threads) {
        // Lowered before the wake-up, or a worker could wake, see the old limit and wait again,
        // and the join below would never return.
        limit_.store(threads, std::memory_order_release);
        generation_.fetch_add(1);
        wake_sleepers(generation_, asleep_);
        // Worker index i sits at workers_[i - 1], as index 0 is the caller. A slot whose thread
        // was refused has nothing to join.
        for (std::size_t i = threads; i < workers_.size() + 1; ++i)
            if (workers_[i - 1]->thread.joinable()) workers_[i - 1]->thread.join();
        workers_.resize(std::min(workers_.size(), threads - 1));
        threads_.store(workers_.size() + 1, std::memory_order_relaxed);
    }

    std::mutex serial_;
    std::atomic<std::size_t> threads_{1};
    // Workers compare their index with this, not with threads_: it changes before threads start or
    // stop, threads_ only afterwards.
    std::atomic<std::size_t> limit_{1};
    std::atomic<bool> skipping_{false};
    std::atomic<const velquin::ThreadPlace*> place_{nullptr};
    Job job_;
    std::size_t chunk_ = 1;
    // The threads' parts of the loop, one per thread of the pool.
    struct alignas(64) Part {
        // The next item not yet claimed. The alignment gives each part its own cache line, so
        // claims in one do not slow those in another.
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };
    std::unique_ptr<Part[]> parts_;
    std::size_t parts_in_loop_ = 1;
    // Held by pointer so that growing the vector does not move a slot its thread is using.
    std::vector<std::unique_ptr<WorkerSlot>> workers_;
    // Changes with each shared loop and each stop; workers wait for it to differ from the value
    // they last saw.
    alignas(64) Word generation_{0};
    Word asleep_{0};
    // The open bit plus the number of workers that joined; 0 between loops.
    alignas(64) Word entry_{0};
    alignas(64) Word done_{0};
    Word caller_asleep_{0};
};

namespace velquin {

ThreadPool::ThreadPool(int threads, const std::string& what) : what_(what) {
    // A pool of one starts no thread, so any refusal comes from resize, which names the user. The
    // destructor does not run when a constructor throws, hence the delete below.
    pool_ = new pthreadpool(1);
    try {
        resize(threads);
    } catch (...) {
        delete pool_;
        throw;
    }
}

ThreadPool::~ThreadPool() { delete pool_; }

int ThreadPool::threads() const { return static_cast<int>(pool_->threads()); }

void ThreadPool::resize(int threads) {
    // Checked before the cast to an unsigned type, which would turn -1 into an enormous count.
    if (threads < 0) throw ValueError{"thread count must be 0 or more, got", std::to_string(threads)};
    try {
        pool_->resize(static_cast<std::size_t>(threads == 0 ? processors() : threads));
    } catch (const std::system_error& e) {
        throw ThreadRefusal{"Could not start the inference threads of " + what_, e.code().message()};
    }
}

void ThreadPool::queue_waits(std::vector<double>& ms) const { pool_->queue_waits(ms); }

void ThreadPool::skip_loops() { pool_->skip_loops(); }

void ThreadPool::place(const ThreadPlace* place) { pool_->place(place); }

}  // namespace velquin

// The parallel loops the engine calls. A null pool runs them on the caller's thread.
namespace {

// Lays out a loop of any shape. Ranges {2, 10} with tiles {4} give tile {1, 4}, count {2, 3} and 6
// items: the single tile goes to the last dimension.
Job make_job(Job::Call call, void* task, void* context, std::uint32_t flags,
             std::initializer_list<std::size_t> ranges, std::initializer_list<std::size_t> tiles) {
    Job job;
    job.call = call;
    job.task = task;
    job.context = context;
    job.flags = flags;
    job.dims = static_cast<int>(ranges.size());
    job.items = 1;
    auto tile = tiles.begin();
    // Tiles belong to the last dimensions.
    const int untiled = job.dims - static_cast<int>(tiles.size());
    int d = 0;
    for (std::size_t range : ranges) {
        job.range[d] = range;
        // A tile of 0 is taken as 1, which keeps the division below valid.
        job.tile[d] = d < untiled ? 1 : std::max<std::size_t>(1, *tile++);
        job.count[d] = (range + job.tile[d] - 1) / job.tile[d];
        job.items *= job.count[d];
        ++d;
    }
    return job;
}

void dispatch(pthreadpool_t pool, const Job& job) {
    if (pool != nullptr) {
        pool->run(job);
        return;
    }
    DenormalsOff denormals((job.flags & PTHREADPOOL_FLAG_DISABLE_DENORMALS) != 0);
    // The check matters: with a range of 0, run_items would divide by a count of 0.
    if (job.items > 0) run_items(job, 0, job.items);
}

template <class Task>
Task task_of(const Job& job) {
    // `Task` must be the very type the entry point was given, since the pointer was stored as
    // void* and nothing checks it.
    return reinterpret_cast<Task>(job.task);
}

}  // namespace

extern "C" {

// No exception may reach the C caller. The null given instead still works in the calls below,
// which then run on the caller's thread.
pthreadpool_t pthreadpool_create(size_t threads_count) {
    try {
        return new pthreadpool(threads_count == 0 ? static_cast<std::size_t>(processors()) : threads_count);
    } catch (...) {
        return nullptr;
    }
}

void pthreadpool_destroy(pthreadpool_t pool) { delete pool; }

size_t pthreadpool_get_threads_count(pthreadpool_t pool) { return pool == nullptr ? 1 : pool->threads(); }

void pthreadpool_parallelize_1d(pthreadpool_t pool, pthreadpool_task_1d_t f, void* context, size_t range,
                                uint32_t flags) {
    // The lambda captures nothing, so it converts to the plain function pointer in Job; the task
    // and context travel in the job itself.
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t*) {
                 task_of<pthreadpool_task_1d_t>(j)(j.context, s[0]);
             }, reinterpret_cast<void*>(f), context, flags, {range}, {}));
}

void pthreadpool_parallelize_1d_tile_1d(pthreadpool_t pool, pthreadpool_task_1d_tile_1d_t f, void* context,
                                        size_t range, size_t tile, uint32_t flags) {
    // Range 10 with tile 4 calls the task with (0, 4), (4, 4) and (8, 2).
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_1d_tile_1d_t>(j)(j.context, s[0], n[0]);
             }, reinterpret_cast<void*>(f), context, flags, {range}, {tile}));
}

void pthreadpool_parallelize_2d(pthreadpool_t pool, pthreadpool_task_2d_t f, void* context, size_t range_i,
                                size_t range_j, uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t*) {
                 task_of<pthreadpool_task_2d_t>(j)(j.context, s[0], s[1]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j}, {}));
}

void pthreadpool_parallelize_2d_tile_1d(pthreadpool_t pool, pthreadpool_task_2d_tile_1d_t f, void* context,
                                        size_t range_i, size_t range_j, size_t tile_j, uint32_t flags) {
    // Only the last dimension is tiled, so the size passed is n[1]; n[0] is always 1.
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_2d_tile_1d_t>(j)(j.context, s[0], s[1], n[1]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j}, {tile_j}));
}

void pthreadpool_parallelize_2d_tile_2d(pthreadpool_t pool, pthreadpool_task_2d_tile_2d_t f, void* context,
                                        size_t range_i, size_t range_j, size_t tile_i, size_t tile_j,
                                        uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_2d_tile_2d_t>(j)(j.context, s[0], s[1], n[0], n[1]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j}, {tile_i, tile_j}));
}

void pthreadpool_parallelize_3d(pthreadpool_t pool, pthreadpool_task_3d_t f, void* context, size_t range_i,
                                size_t range_j, size_t range_k, uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t*) {
                 task_of<pthreadpool_task_3d_t>(j)(j.context, s[0], s[1], s[2]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k}, {}));
}

void pthreadpool_parallelize_3d_tile_2d(pthreadpool_t pool, pthreadpool_task_3d_tile_2d_t f, void* context,
                                        size_t range_i, size_t range_j, size_t range_k, size_t tile_j,
                                        size_t tile_k, uint32_t flags) {
    // With ranges 2, 5, 8 and tiles 4, 8 there are 2 * 2 * 1 = 4 items; the second covers j from 4
    // with size 1.
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_3d_tile_2d_t>(j)(j.context, s[0], s[1], s[2], n[1], n[2]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k}, {tile_j, tile_k}));
}

void pthreadpool_parallelize_4d(pthreadpool_t pool, pthreadpool_task_4d_t f, void* context, size_t range_i,
                                size_t range_j, size_t range_k, size_t range_l, uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t*) {
                 task_of<pthreadpool_task_4d_t>(j)(j.context, s[0], s[1], s[2], s[3]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k, range_l}, {}));
}

void pthreadpool_parallelize_4d_tile_2d(pthreadpool_t pool, pthreadpool_task_4d_tile_2d_t f, void* context,
                                        size_t range_i, size_t range_j, size_t range_k, size_t range_l,
                                        size_t tile_k, size_t tile_l, uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_4d_tile_2d_t>(j)(j.context, s[0], s[1], s[2], s[3], n[2], n[3]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k, range_l}, {tile_k, tile_l}));
}

void pthreadpool_parallelize_5d(pthreadpool_t pool, pthreadpool_task_5d_t f, void* context, size_t range_i,
                                size_t range_j, size_t range_k, size_t range_l, size_t range_m, uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t*) {
                 task_of<pthreadpool_task_5d_t>(j)(j.context, s[0], s[1], s[2], s[3], s[4]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k, range_l, range_m}, {}));
}

void pthreadpool_parallelize_5d_tile_2d(pthreadpool_t pool, pthreadpool_task_5d_tile_2d_t f, void* context,
                                        size_t range_i, size_t range_j, size_t range_k, size_t range_l,
                                        size_t range_m, size_t tile_l, size_t tile_m, uint32_t flags) {
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_5d_tile_2d_t>(j)(j.context, s[0], s[1], s[2], s[3], s[4], n[3], n[4]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k, range_l, range_m},
             {tile_l, tile_m}));
}

void pthreadpool_parallelize_6d_tile_2d(pthreadpool_t pool, pthreadpool_task_6d_tile_2d_t f, void* context,
                                        size_t range_i, size_t range_j, size_t range_k, size_t range_l,
                                        size_t range_m, size_t range_n, size_t tile_m, size_t tile_n,
                                        uint32_t flags) {
    // Uses all the dimensions a Job can hold; tiles belong to the last two, hence n[4] and n[5].
    dispatch(pool, make_job([](const Job& j, const std::size_t* s, const std::size_t* n) {
                 task_of<pthreadpool_task_6d_tile_2d_t>(j)(j.context, s[0], s[1], s[2], s[3], s[4], s[5], n[4], n[5]);
             }, reinterpret_cast<void*>(f), context, flags, {range_i, range_j, range_k, range_l, range_m, range_n},
             {tile_m, tile_n}));
}

}  // extern "C"
