#pragma once
// The inference threads. The engine drives them through the parallel-loop interface of
// <pthreadpool.h>, which thread_pool.cpp implements itself: that library's own pool never returns
// when the system refuses one of its threads, where this one reports the refusal.
#include <string>

struct pthreadpool;

namespace velquin {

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

private:
    pthreadpool* pool_ = nullptr;
};

}  // namespace velquin
