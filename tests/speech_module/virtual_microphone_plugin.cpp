// An ALSA capture device for the audio tests: it runs at one fixed rate (so the audio library
// reports that rate as the device's default), delivers samples at the pace of a real microphone
// (its position follows the monotonic clock), and plays whatever the test queued, silence
// otherwise. ALSA loads it from the test's own configuration; the test process links the same
// library, so the functions below share its queue.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>


namespace {

using Clock = std::chrono::steady_clock;

// The test fills the queue while the audio side drains it, so the functions below take the mutex
// before they touch a field. One instance serves the whole process.
struct Shared {
    std::mutex mutex;
    std::deque<std::int16_t> queue;
    double last_end = 0;  // steady-clock seconds at which the last queued sample was spoken
    long streams_started = 0;
};

Shared& shared() {
    static Shared* s = new Shared;  // never destroyed: ALSA may close a device during exit
    return *s;
}

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

struct Mic {
    snd_pcm_ioplug_t io{};
    unsigned rate = 16000;
    Clock::time_point started;
    snd_pcm_uframes_t delivered = 0;  // frames handed to the application since start
};

Mic* mic_of(snd_pcm_ioplug_t* io) { return static_cast<Mic*>(io->private_data); }

// Counting from the start of the stream, not adding up steps, keeps rounding errors from piling
// up. The fraction is cut off: 0.0101 s at 16000 Hz is 161.6, so 161 frames.
snd_pcm_uframes_t elapsed_frames(const Mic& mic) {
    double s = std::chrono::duration<double>(Clock::now() - mic.started).count();
    return static_cast<snd_pcm_uframes_t>(s * mic.rate);
}

// The start time and the delivered count are reset together, because the position and the end time
// are worked out from both. The queue is left alone, so samples queued before the start are the
// first ones heard.
int mic_start(snd_pcm_ioplug_t* io) {
    Mic* mic = mic_of(io);
    mic->started = Clock::now();
    mic->delivered = 0;
    std::lock_guard guard(shared().mutex);
    ++shared().streams_started;
    return 0;
}

int mic_stop(snd_pcm_ioplug_t*) { return 0; }

snd_pcm_sframes_t mic_pointer(snd_pcm_ioplug_t* io) {
    Mic* mic = mic_of(io);
    if (io->state != SND_PCM_STATE_RUNNING) return 0;
    // Never more than a buffer ahead of the reader: a slow reader loses nothing.
    snd_pcm_uframes_t position = std::min(elapsed_frames(*mic), mic->delivered + io->buffer_size);
    // ALSA wants the place within the ring buffer, not the running total: with a buffer of 1600
    // frames and a reader that has kept up, 2400 elapsed frames give 800.
    return static_cast<snd_pcm_sframes_t>(position % io->buffer_size);
}

snd_pcm_sframes_t mic_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                               snd_pcm_uframes_t size) {
    Mic* mic = mic_of(io);
    // ALSA gives `first` and `step` in bits, hence the divisions by 8. With packed 16-bit mono the
    // step is 16, so an offset of 100 frames is 200 bytes.
    auto* out = reinterpret_cast<std::int16_t*>(static_cast<char*>(areas[0].addr) + areas[0].first / 8 +
                                                offset * areas[0].step / 8);
    Shared& s = shared();
    std::lock_guard guard(s.mutex);
    // A short queue does not shorten the transfer: with 400 frames asked for and 150 queued, 150
    // are copied and 250 become silence.
    snd_pcm_uframes_t from_queue = std::min<snd_pcm_uframes_t>(size, s.queue.size());
    std::copy_n(s.queue.begin(), from_queue, out);
    std::fill(out + from_queue, out + size, std::int16_t{0});
    s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<long>(from_queue));
    // The end is placed by stream position, not by the time of this call: a start at 100 s, 16000
    // frames delivered and 8000 more from the queue at 16000 Hz give 101.5 s. Transfers of pure
    // silence must not move it, and `delivered` must still hold the count before this transfer.
    if (from_queue > 0 && s.queue.empty())
        s.last_end = seconds(mic->started) + static_cast<double>(mic->delivered + from_queue) / mic->rate;
    mic->delivered += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

// The timer wakes the poll, but a tick alone does not mean there is data. The tick is read away so
// that the descriptor stops being ready, and POLLIN is reported once a whole period can be read.
int mic_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    std::uint64_t ticks;
    if (nfds > 0 && (pfd[0].revents & POLLIN)) (void)!read(io->poll_fd, &ticks, sizeof ticks);
    *revents = 0;
    snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    if (avail > 0 && static_cast<snd_pcm_uframes_t>(avail) >= io->period_size) *revents = POLLIN;
    return 0;
}

// The Mic holds the `io` that ALSA was working with, so it is freed here, at the close, and `io`
// is invalid afterwards.
int mic_close(snd_pcm_ioplug_t* io) {
    Mic* mic = mic_of(io);
    close(io->poll_fd);
    delete mic;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = mic_start;
    c.stop = mic_stop;
    c.pointer = mic_pointer;
    c.transfer = mic_transfer;
    c.close = mic_close;
    c.poll_revents = mic_poll_revents;
    return c;
}();

// These limits can be set only once snd_pcm_ioplug_create has made the PCM. The first refusal is
// returned as a negative ALSA error.
int set_constraints(snd_pcm_ioplug_t* io, unsigned rate) {
    static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned format[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate, rate)) < 0) return err;
    // In 16-bit mono, 128 bytes are 64 frames, 4 ms at 16000 Hz; the smallest buffer below holds
    // two such periods.
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 128, 1 << 20)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0) return err;
    return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256, 1 << 23);
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(velquin_mic) {
    (void)root;
    long rate = 16000;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(entry, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        // A rate that is not an integer fails the second test and falls through to the error, like
        // a field that is not known.
        if (!strcmp(id, "rate") && snd_config_get_integer(entry, &rate) == 0) continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;

    auto* mic = new Mic;
    mic->rate = static_cast<unsigned>(rate);
    mic->io.version = SND_PCM_IOPLUG_VERSION;
    mic->io.name = "Velquin virtual microphone";
    mic->io.callback = &callbacks;
    mic->io.private_data = mic;
    mic->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
    // The timer gives a polling application a descriptor to wait on. It fires every 5 ms, which is
    // 80 frames at 16000 Hz; being non-blocking, it cannot hang the read in mic_poll_revents.
    mic->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    mic->io.poll_events = POLLIN;
    itimerspec tick{};
    tick.it_interval.tv_nsec = 5'000'000;
    tick.it_value.tv_nsec = 5'000'000;
    timerfd_settime(mic->io.poll_fd, 0, &tick, nullptr);

    int err = snd_pcm_ioplug_create(&mic->io, name, stream, mode);
    // Without a PCM there is nothing whose close would call mic_close, so the timer and the Mic
    // are released by hand.
    if (err < 0) {
        close(mic->io.poll_fd);
        delete mic;
        return err;
    }
    if ((err = set_constraints(&mic->io, mic->rate)) < 0) {
        // Deleting the plugin closes the PCM and so runs mic_close, which frees the Mic; freeing
        // it here as well would be a double free.
        snd_pcm_ioplug_delete(&mic->io);
        return err;
    }
    *pcmp = mic->io.pcm;
    return 0;
}
SND_PCM_PLUGIN_SYMBOL(velquin_mic);

// The end time goes back to 0, so that a test waiting for these samples cannot take the end of
// earlier ones for theirs.
void velquin_mic_play(const std::int16_t* samples, std::size_t count) {
    std::lock_guard guard(shared().mutex);
    shared().queue.insert(shared().queue.end(), samples, samples + count);
    shared().last_end = 0;
}

std::size_t velquin_mic_pending() {
    std::lock_guard guard(shared().mutex);
    return shared().queue.size();
}

double velquin_mic_last_end() {
    std::lock_guard guard(shared().mutex);
    return shared().last_end;
}

long velquin_mic_streams_started() {
    std::lock_guard guard(shared().mutex);
    return shared().streams_started;
}

// The count of started streams is kept, so a test should compare it with a value taken earlier
// rather than with 0.
void velquin_mic_clear() {
    std::lock_guard guard(shared().mutex);
    shared().queue.clear();
    shared().last_end = 0;
}
}
