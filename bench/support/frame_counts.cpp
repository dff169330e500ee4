// Preloaded (LD_PRELOAD) into a benchmark's cell, of this build or of another revision alike, so
// both are counted by the same code: the heap allocations, the processor time of all threads and
// the wall time between the cell's "MEASURING" line and its "CELL" line, and then how many cores
// the process keeps busy while it waits with nothing to do. Written out on a line of its own
// before the CELL line:
//   COUNTS allocs <n> cpu_ms <ms> wall_ms <ms> idle_cores <cores>
// A cell prints those two lines with puts/printf, which is where this library looks for them.
// allocs is -1 where the program counts its allocations itself.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<unsigned long> allocations{0};

// How long the process is watched idle after the last frame.
constexpr double kIdleSeconds = 0.5;

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Mark {
    unsigned long allocs = 0;
    double cpu = 0;
    double wall = 0;
    bool set = false;
};
Mark measuring;
bool reported = false;

Mark now() {
    return {allocations.load(std::memory_order_relaxed), seconds(CLOCK_PROCESS_CPUTIME_ID), seconds(CLOCK_MONOTONIC),
            true};
}

void count() { allocations.fetch_add(1, std::memory_order_relaxed); }

void on_line(const char* text) {
    if (std::strcmp(text, "MEASURING") == 0) measuring = now();
}

// Before the CELL line: the figures since MEASURING, then the idle cores over a short wait.
void report() {
    if (!measuring.set || reported) return;
    reported = true;
    const Mark end = now();
    const timespec idle{0, static_cast<long>(kIdleSeconds * 1e9)};
    nanosleep(&idle, nullptr);
    const Mark after = now();
    const double idle_cores = (after.cpu - end.cpu) / (after.wall - end.wall);
    // A program with an allocation hook of its own keeps this one from counting: -1, unknown.
    Dl_info in_use{}, own{};
    const bool counted = dladdr(dlsym(RTLD_DEFAULT, "malloc"), &in_use) != 0 &&
                         dladdr(reinterpret_cast<void*>(&report), &own) != 0 && in_use.dli_fbase == own.dli_fbase;
    std::fprintf(stdout, "COUNTS allocs %ld cpu_ms %.3f wall_ms %.3f idle_cores %.4f\n",
                 counted ? static_cast<long>(end.allocs - measuring.allocs) : -1L, (end.cpu - measuring.cpu) * 1e3,
                 (end.wall - measuring.wall) * 1e3, idle_cores);
}

using VprintfFn = int (*)(const char*, va_list);
using PutsFn = int (*)(const char*);
using VprintfChkFn = int (*)(int, const char*, va_list);

}  // namespace

extern "C" {

void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    count();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

int puts(const char* text) {
    static const auto real = reinterpret_cast<PutsFn>(dlsym(RTLD_NEXT, "puts"));
    on_line(text);
    return real(text);
}

int printf(const char* format, ...) {
    static const auto real = reinterpret_cast<VprintfFn>(dlsym(RTLD_NEXT, "vprintf"));
    va_list args;
    va_start(args, format);
    if (std::strcmp(format, "%s\n") == 0) {
        va_list copy;
        va_copy(copy, args);
        on_line(va_arg(copy, const char*));
        va_end(copy);
    }
    if (std::strncmp(format, "CELL ", 5) == 0) report();
    const int n = real(format, args);
    va_end(args);
    return n;
}

int __printf_chk(int flag, const char* format, ...) {
    static const auto real = reinterpret_cast<VprintfChkFn>(dlsym(RTLD_NEXT, "__vprintf_chk"));
    va_list args;
    va_start(args, format);
    if (std::strncmp(format, "CELL ", 5) == 0) report();
    const int n = real(flag, format, args);
    va_end(args);
    return n;
}

}  // extern "C"
