// Preloaded into a test's child process: /dev/video0 is a V4L2 camera of the test's own, as much
// of one as OpenCV's V4L2 capture asks for (640 x 480 BGR frames at 30 a second, memory-mapped
// buffers). What each open of it does is given by $VELQUIN_TEST_CAMERA_OPENS, one entry per open
// in order, the last one for every later open:
//   white                  white frames
//   clip                   the image of $VELQUIN_TEST_CAMERA_CLIP (raw 640 x 480 BGR) moving
//                          left and right by 32 pixels, 2 pixels a frame, over white
//   clip_then_hang         the clip until the file $VELQUIN_TEST_CAMERA_HANG exists, then a
//                          read that never returns
//   hang_open              an open that never returns
// Each open, its first frame and each hang is told in a line of $VELQUIN_TEST_CAMERA_LOG, so a
// test can wait for the program to get there. Plain C, without the sanitizers, so it loads anywhere.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

// One frame is 640 * 480 * 3 = 921600 bytes. That is exactly 225 pages of 4096 bytes, so a buffer
// offset of index * kFrameBytes is also a valid mmap offset there. kBuffers is the size of the
// arrays in Session, so a granted buffer count must not exceed it.
enum { kWidth = 640, kHeight = 480, kFrameBytes = kWidth * kHeight * 3, kBuffers = 4 };
// 33333333 ns, the least time dequeue() leaves between two frames of a session.
static const long kFrameNs = 1000000000L / 30;

// The order of the values carries no meaning, but `white` is 0, so a zeroed Session is a white
// one.
enum Kind { white, clip, clip_then_hang, hang_open };

// One open camera. The mutex guards its fields; `fd` is the key by which later calls on the
// descriptor find it.
struct Session {
    int fd;  // -1: free
    int number;
    enum Kind kind;
    long served;
    unsigned count;  // buffers requested
    void* memory[kBuffers];
    int queued[kBuffers];
    struct timespec last;
};

// Guards the sessions, the open counter and the clip image. It is not recursive: code that holds
// it must not call this file's own close(), which would lock it again and block for ever.
static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
// Whether any camera is open: without one, every other file's calls pass without the mutex.
static _Atomic int open_sessions;
// Free places must hold -1 explicitly. Left at zero they would claim descriptor 0, and calls on
// standard input would be taken for camera calls.
static struct Session sessions[4] = {{-1}, {-1}, {-1}, {-1}};
// Counts attempts and never goes down, so an open that hangs or fails still uses up its entry.
static int opens;
static unsigned char* clip_image;

// Appends one formatted line to the log, or does nothing without $VELQUIN_TEST_CAMERA_LOG. The
// text goes out in a single write to a file opened with O_APPEND, so lines of several threads or
// processes follow each other. A line longer than 127 characters is cut.
static void say(const char* format, ...) {
    const char* file = getenv("VELQUIN_TEST_CAMERA_LOG");
    if (!file) return;
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    static int (*real_open)(const char*, int, ...);
    if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    const int fd = real_open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!write(fd, line, strlen(line));
    // The library's close, not the one below: dequeue() calls say() with the mutex held, and the
    // one below would wait for that mutex.
    static int (*real_close)(int);
    if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_close(fd);
}

static void hang(void) {
    // pause() returns after a signal handler has run, hence the loop. A signal left at its default
    // action still ends the process.
    for (;;) pause();
}

// The entry for open number `n` (1 on).
static enum Kind kind_of(int n) {
    const char* spec = getenv("VELQUIN_TEST_CAMERA_OPENS");
    if (!spec) spec = "white";
    const char* entry = spec;
    // Moves on one comma per earlier open and stops at the last entry. With "clip,white", open 1
    // gets clip, open 2 white, and open 3 finds no further comma and stays at white.
    for (int i = 1; i < n; ++i) {
        const char* comma = strchr(entry, ',');
        if (!comma) break;
        entry = comma + 1;
    }
    if (strncmp(entry, "hang_open", 9) == 0) return hang_open;
    // Entries are compared by prefix, because the text runs on to the next comma. So
    // clip_then_hang has to be tried before clip, which is a prefix of it. An unknown entry means
    // white frames.
    if (strncmp(entry, "clip_then_hang", 14) == 0) return clip_then_hang;
    if (strncmp(entry, "clip", 4) == 0) return clip;
    return white;
}

static void load_clip(void) {
    // The image is kept for the life of the process. After a failed load the next open of a clip
    // tries again; until then its frames are white.
    if (clip_image) return;
    const char* file = getenv("VELQUIN_TEST_CAMERA_CLIP");
    FILE* in = file ? fopen(file, "rb") : NULL;
    if (!in) return;
    clip_image = malloc(kFrameBytes);
    // Asks for one item of a whole frame, so a file that is too short counts as none and no
    // half-filled image is ever shown.
    if (fread(clip_image, kFrameBytes, 1, in) != 1) {
        free(clip_image);
        clip_image = NULL;
    }
    fclose(in);
}

// The open camera of `fd`, or with -1 a free place for one.
static struct Session* session_of(int fd) {
    // Call with the mutex held. The result stays valid only while it is held, since another thread
    // may free the place and use it anew.
    for (int i = 0; i < 4; ++i)
        if (sessions[i].fd == fd) return &sessions[i];
    return NULL;
}

static int is_camera(const char* path) { return path && strcmp(path, "/dev/video0") == 0; }

static int open_camera(void) {
    pthread_mutex_lock(&mutex);
    // The number and its entry are settled under the mutex, so opens in parallel get different
    // numbers. The mutex is released before a hang, or every other camera call in the process
    // would hang too.
    const int n = ++opens;
    const enum Kind kind = kind_of(n);
    pthread_mutex_unlock(&mutex);
    say("open %d\n", n);
    if (kind == hang_open) {
        say("open %d hangs\n", n);
        hang();
    }
    static int (*real_open)(const char*, int, ...);
    if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    // /dev/null supplies a genuine descriptor, so its number cannot clash with another open file
    // and the program can close it as usual.
    const int fd = real_open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    pthread_mutex_lock(&mutex);
    if (kind != white) load_clip();
    struct Session* s = session_of(-1);
    if (s) {
        // Zeroing sets `last` to 0, so the first frame normally comes without a wait. It also puts
        // fd at 0 for a moment, which nobody sees because the mutex is held.
        memset(s, 0, sizeof *s);
        ++open_sessions;
        s->fd = fd;
        s->number = n;
        s->kind = kind;
    }
    pthread_mutex_unlock(&mutex);
    // All four places are taken. The close comes after the unlock because close() may lock the
    // mutex itself.
    if (!s) {
        close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

// `real` names the libc function the call was meant for.
static int open_file(const char* real_name, const char* path, int flags, mode_t mode) {
    if (is_camera(path)) return open_camera();
    // Looked up on each call, not kept in a static, because the name differs between open and
    // open64.
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, real_name);
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (mode_t)va_arg(args, int);
    va_end(args);
    return open_file("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (mode_t)va_arg(args, int);
    va_end(args);
    return open_file("open64", path, flags, mode);
}

int close(int fd) {
    // The test for fd >= 0 matters: -1 marks a free place, so close(-1) would otherwise find one
    // and lower open_sessions by mistake.
    if (open_sessions > 0 && fd >= 0) {
        pthread_mutex_lock(&mutex);
        struct Session* s = session_of(fd);
        if (s) {
            // The place is freed before the real close. In the other order the system could give
            // the number to another file at once, whose calls would then reach the camera.
            s->fd = -1;
            --open_sessions;
        }
        pthread_mutex_unlock(&mutex);
    }
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    return real(fd);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static void* (*real)(void*, size_t, int, int, int, off_t);
    if (!real) real = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    // Anonymous mappings usually pass -1 as descriptor, which would match a free place, so they go
    // straight to the library.
    if (open_sessions == 0 || fd < 0) return real(address, length, protection, flags, fd, offset);
    pthread_mutex_lock(&mutex);
    struct Session* s = session_of(fd);
    void* memory = MAP_FAILED;
    if (s) {
        // Undoes the offset that VIDIOC_QUERYBUF handed out: 1843200 / 921600 is buffer 2. An
        // index not granted by VIDIOC_REQBUFS, or a length above one frame, is refused with
        // EINVAL.
        const long index = (long)(offset / kFrameBytes);
        if (index >= 0 && index < (long)s->count && length <= (size_t)kFrameBytes) {
            // The buffer is ordinary shared memory, with no device behind it. Its address is kept
            // so that fill() can write each frame where the program reads it.
            memory = real(NULL, kFrameBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            s->memory[index] = memory;
        }
    }
    pthread_mutex_unlock(&mutex);
    if (s) {
        if (memory == MAP_FAILED) errno = EINVAL;
        return memory;
    }
    return real(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return mmap(address, length, protection, flags, fd, offset);
}

// Overwrites whatever format the program asked for. Getting, setting and trying a format therefore
// give the same answer, the only one this camera has.
static void set_format(struct v4l2_format* f) {
    f->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f->fmt.pix.width = kWidth;
    f->fmt.pix.height = kHeight;
    f->fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = kWidth * 3;
    f->fmt.pix.sizeimage = kFrameBytes;
    f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

static void fill(struct Session* s, unsigned char* memory) {
    memset(memory, 255, kFrameBytes);
    if (s->kind == white || !clip_image) return;
    // A triangle wave from -32 to 32 pixels.
    const long phase = s->served % 64;
    // Phase 0 gives -32, 16 gives 0, 32 gives 32 and 48 gives 0 again, so the clip is back at its
    // start after 64 frames. At 32 each row's first 608 pixels are copied 32 to the right, and the
    // left 32 columns keep the white set above.
    const int shift = 2 * (int)(phase < 32 ? phase : 64 - phase) - 32;
    for (int y = 0; y < kHeight; ++y) {
        const unsigned char* from = clip_image + (long)y * kWidth * 3;
        unsigned char* to = memory + (long)y * kWidth * 3;
        if (shift >= 0)
            memcpy(to + shift * 3, from, (size_t)(kWidth - shift) * 3);
        else
            memcpy(to, from - shift * 3, (size_t)(kWidth + shift) * 3);
    }
}

// The next frame into a queued buffer, at the camera's pace; called with the mutex held.
static int dequeue(struct Session* s, struct v4l2_buffer* b) {
    // Takes the lowest buffer that is both queued and mapped. One that is queued but never mapped
    // has no memory to fill and is passed over; with none left the call fails at once instead of
    // waiting.
    int index = -1;
    for (unsigned i = 0; i < s->count && index < 0; ++i)
        if (s->queued[i] && s->memory[i]) index = (int)i;
    if (index < 0) {
        errno = EINVAL;
        return -1;
    }
    // Looked for at every frame, so a test can create the file in mid-stream and choose the moment
    // of the hang.
    const char* hang_file = getenv("VELQUIN_TEST_CAMERA_HANG");
    if (s->kind == clip_then_hang && hang_file && access(hang_file, F_OK) == 0) {
        // The number is copied first, because once the mutex is free another thread may close this
        // session and reuse its place. Releasing it lets the program close and reopen the camera
        // while this read hangs.
        const int n = s->number;
        pthread_mutex_unlock(&mutex);
        say("read %d hangs\n", n);
        hang();
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The rest of the frame time: 10 ms after the last frame, 23333333 ns remain. When more than a
    // frame time has passed the result is negative and the frame comes at once. The upper limit
    // below keeps the sleep to one frame time.
    long wait = kFrameNs - ((now.tv_sec - s->last.tv_sec) * 1000000000L + (now.tv_nsec - s->last.tv_nsec));
    if (wait > 0 && wait <= kFrameNs) {
        struct timespec pause_for = {0, wait};
        nanosleep(&pause_for, NULL);
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    // Taken after the sleep, so time lost by a slow reader is not made up by a burst of frames.
    s->last = now;
    fill(s, s->memory[index]);
    // Counted after fill(), so the first frame has phase 0, while its sequence number below is 1.
    // The log line is written once per session.
    if (s->served++ == 0) say("frames %d\n", s->number);
    // From here the buffer is the program's, and it is not filled again until VIDIOC_QBUF gives it
    // back.
    s->queued[index] = 0;
    memset(b, 0, sizeof *b);
    b->index = (unsigned)index;
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->bytesused = kFrameBytes;
    b->length = kFrameBytes;
    b->m.offset = (unsigned)(index * kFrameBytes);
    b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
    b->field = V4L2_FIELD_NONE;
    b->sequence = (unsigned)s->served;
    b->timestamp.tv_sec = now.tv_sec;
    b->timestamp.tv_usec = now.tv_nsec / 1000;
    return 0;
}

// Runs with the mutex held. A case that breaks out, and a request not listed, both end in EINVAL.
static int camera_ioctl(struct Session* s, unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            struct v4l2_capability* c = arg;
            memset(c, 0, sizeof *c);
            strcpy((char*)c->driver, "velquin-test");
            strcpy((char*)c->card, "stand-in camera");
            strcpy((char*)c->bus_info, "test");
            c->version = 0x50000;
            c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            struct v4l2_fmtdesc* d = arg;
            // There is one format, at index 0. EINVAL for index 1 is how V4L2 tells a program that
            // the list has ended.
            if (d->index != 0 || d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) break;
            d->pixelformat = V4L2_PIX_FMT_BGR24;
            strcpy((char*)d->description, "BGR24");
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT:
            set_format(arg);
            return 0;
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            struct v4l2_streamparm* p = arg;
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe.numerator = 1;
            p->parm.capture.timeperframe.denominator = 30;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            struct v4l2_requestbuffers* r = arg;
            if (r->memory != V4L2_MEMORY_MMAP) break;
            // This limit keeps every later index inside the session's arrays, since the other
            // requests compare with s->count. The program learns the granted number from r->count.
            if (r->count > kBuffers) r->count = kBuffers;
            s->count = r->count;
            // A new request forgets the earlier buffers, so each must be mapped and queued again
            // before a frame can go into it.
            memset(s->queued, 0, sizeof s->queued);
            memset(s->memory, 0, sizeof s->memory);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            struct v4l2_buffer* b = arg;
            if (b->index >= s->count) break;
            b->length = kFrameBytes;
            b->m.offset = b->index * kFrameBytes;
            b->flags = V4L2_BUF_FLAG_MAPPED;
            return 0;
        }
        case VIDIOC_QBUF: {
            struct v4l2_buffer* b = arg;
            if (b->index >= s->count) break;
            s->queued[b->index] = 1;
            return 0;
        }
        case VIDIOC_DQBUF:
            return dequeue(s, arg);
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return 0;
        case VIDIOC_G_INPUT:
            *(int*)arg = 0;
            return 0;
    }
    errno = EINVAL;
    return -1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    struct Session* s = NULL;
    if (open_sessions > 0 && fd >= 0) {
        pthread_mutex_lock(&mutex);
        s = session_of(fd);
        // When the descriptor is a camera the mutex stays locked through camera_ioctl(), even
        // while dequeue() sleeps for the pace. A close from another thread then waits for up to
        // one frame time.
        if (!s) pthread_mutex_unlock(&mutex);
    }
    if (s) {
        const int result = camera_ioctl(s, request, arg);
        // dequeue() may have left the mutex to hang.
        pthread_mutex_unlock(&mutex);
        return result;
    }
    static int (*real)(int, unsigned long, ...);
    if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, arg);
}
