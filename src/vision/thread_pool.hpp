#pragma once
// The inference threads. The engine drives them through the parallel-loop interface of
// <pthreadpool.h>, which thread_pool.cpp implements itself: that library's own pool never returns
// when the system refuses one of its threads, where this one reports the refusal.
#include <string>
#include <vector>

struct pthreadpool;

namespace velquin {

class ThreadPlace;

// 1 thread runs on the caller's thread; 0 means one per processor this process may use.
class ThreadPool {
public:
    // `what` names the threads' user in the error raised when the system refuses a thread
    // (ThreadRefusal "Could not start the inference threads of <what>: <reason>").
    explicit ThreadPool(int threads, const std::string& what = "the inference engine");
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    pthreadpool* get() const { return pool_; }
    int threads() const;
    // Runs `threads` from now on (0: one per processor), the same pool object throughout, so the
    // engine's runtimes made for it stay; they split their work anew once set up again. Not
    // while a loop runs. A refused thread raises ThreadRefusal and leaves the count as it was.
    void resize(int threads);
    // The milliseconds each of the pool's threads has spent ready to run but waiting for a
    // processor, as the scheduler counts them: the calling thread's first, then the others'.
    void queue_waits(std::vector<double>& ms) const;
    // From now on every loop on the pool returns at once without running: for ending a run
    // whose results are wanted no more. What the run then gives is meaningless.
    void skip_loops();
    // The pool's threads keep to `place` (ThreadPlace::keep_here) as they take up each loop; null
    // leaves them where they are. The place outlives the pool.
    void place(const ThreadPlace* place);

private:
    std::string what_;
    pthreadpool* pool_ = nullptr;
};

}  // namespace velquin
