// Preloaded into a test's child process: every thread after the first
// $VELQUIN_TEST_THREADS_ALLOWED is refused as a process limit would refuse it. Tests run as root,
// where real limits do not bind.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int made;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
    static create_fn next;
    if (next == NULL) next = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    const char* allowed = getenv("VELQUIN_TEST_THREADS_ALLOWED");
    if (allowed != NULL && atomic_fetch_add(&made, 1) >= atoi(allowed)) return EAGAIN;
    return next(thread, attr, body, arg);
}
