#pragma once
// The process-wide speech assistant: one worker thread feeds microphone blocks to an offline
// recogniser, keeps the newest text as the current phrase and, during dictation, hands final
// texts to a connected writer.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velquin {

// One block of raw audio: signed 16-bit mono samples as bytes.
using AudioBlock = std::vector<std::byte>;

// Receives dictated text on the assistant's thread.
class SpeechWriter {
public:
    virtual ~SpeechWriter() = default;
    virtual void type_write(const std::string& text) = 0;
    // Types while `go_on` answers true, so that switching dictation off stops it at once;
    // writers that cannot stop halfway type it all.
    virtual void type_write_while(const std::string& text, const std::function<bool()>& go_on) {
        (void)go_on;
        type_write(text);
    }
    // The assistant has let go of this writer (disconnected, replaced, or the assistant ended),
    // on the thread that made it do so.
    virtual void dropped() {}
};

// The recogniser behind the assistant (Vosk in the program, a script in tests).
class SpeechRecogniser {
public:
    virtual ~SpeechRecogniser() = default;
    // 1 when the block ended an utterance, 0 when not, negative when the block was rejected.
    virtual int accept_waveform(const AudioBlock& block) = 0;
    // JSON text: {"text": ...} for a final result, {"partial": ...} for a partial one.
    virtual std::string result() = 0;
    virtual std::string partial_result() = 0;
    // Called before each block: whether a writer is connected, so the texts heard from now on
    // are dictated rather than commands. Recognisers that serve both alike ignore it.
    virtual void set_dictation(bool) {}
    // Whether the last final result is a command that was spoken during dictation rather than
    // text to be typed.
    virtual bool result_is_command() const { return false; }
};

// The microphone behind the assistant (PortAudio in the program, a script in tests).
class AudioSource {
public:
    // Called on the source's own thread once per block; `status` is empty unless the stream
    // reported a problem with this block (an overflow, ...).
    using BlockCallback = std::function<void(AudioBlock block, const std::string& status)>;

    virtual ~AudioSource() = default;
    // The default input device's default sample rate, truncated. RuntimeError without a device.
    virtual int default_sample_rate() = 0;
    // Opens and starts one 16-bit mono input stream on the default input device.
    virtual void open_and_start(int samplerate, int frames_per_buffer, BlockCallback callback) = 0;
    // Stops and closes the stream; harmless when none is open.
    virtual void stop_and_close() = 0;
};

// What the assistant is made of; the recogniser is made after the sample rate is known.
struct SpeechBackends {
    std::unique_ptr<AudioSource> audio;
    std::function<std::unique_ptr<SpeechRecogniser>(int samplerate)> make_recogniser;
};
using SpeechBackendsFactory = std::function<SpeechBackends()>;

class Ask_LIRRA {
public:
    static constexpr int frames_per_buffer = 8000;

    // The single assistant, made on the first call (loads the model; may take a while). A
    // failed first creation stores nothing and the error reaches the caller; the next call
    // tries again. Safe from any thread.
    static Ask_LIRRA& instance();
    // The same object, for holders that may outlive a use_backends() in tests.
    static std::shared_ptr<Ask_LIRRA> shared_instance();
    // The assistant if one was made, without making one.
    static std::shared_ptr<Ask_LIRRA> existing_instance();
    // Ends the process-wide assistant and frees its recogniser and microphone, joining its
    // thread: the program does this before it returns, ahead of every static the thread uses.
    static void release_process_assistant();

    // Tests: how the next process-wide assistant is made (null: the real microphone and
    // recogniser). Releases and drops the current one first, so the next instance() makes a
    // fresh one.
    static void use_backends(SpeechBackendsFactory factory);

    // A stand-alone assistant over the given parts (tests); instance() is the one the program uses.
    explicit Ask_LIRRA(SpeechBackends backends);
    ~Ask_LIRRA();
    Ask_LIRRA(const Ask_LIRRA&) = delete;
    Ask_LIRRA& operator=(const Ask_LIRRA&) = delete;

    // Starts the loop on the worker (made on the first start). The running flag is raised
    // before this returns; while a loop runs this does nothing more, so there is never more
    // than one. The queue, the recogniser and the current phrase carry over from earlier runs.
    // Never waits for the recogniser.
    void start();
    // Lowers the running flag and drops the writer (dictation ends with listening, and a text
    // being typed stops before its next key), then returns at once: the worker finishes the
    // block in hand on its own thread, closes the stream and waits for the next start.
    void end();
    bool get_is_running() const;

    // The newest partial or final text; one whole text, never waits for the recogniser.
    std::string get_current_phrase() const;
    // Blocks heard but not yet done with (recognition lags behind the microphone): those queued
    // and the one the worker is on until its text has been taken (and typed).
    std::size_t queued_blocks() const;

    // The next non-empty final text is withheld when no writer was connected before. A final
    // text that the recogniser marks as a command is never typed.
    void connect_to_writer(std::shared_ptr<SpeechWriter> writer);
    // Any object with type_write(text), e.g. the keyboard handler.
    template <class W, class = std::enable_if_t<!std::is_base_of_v<SpeechWriter, W>>>
    void connect_to_writer(std::shared_ptr<W> writer);
    void disconnect_from_writer();

    // One run of the loop and one step of it; start() is how others run them.
    void run();
    void _perform_action();
    // Ends the worker and joins it, drops the writer and frees the recogniser and the
    // microphone; at exit (and when tests replace the process-wide assistant).
    void _release();

private:
    struct Result {
        std::string key;
        std::string value;
        bool command = false;
    };
    // Waits for the next block; no value when the assistant is ended while the queue is empty.
    std::optional<Result> _get_current_phrase_dict();
    void _callback(AudioBlock block, const std::string& status);
    // The worker's body: runs the loop whenever a start asks, until the worker is told to quit.
    void _serve();
    // The loop's test before each step; once it answers false a start asks for a new run.
    bool _go_on();
    void _quit_worker();

    std::unique_ptr<AudioSource> _audio;
    std::unique_ptr<SpeechRecogniser> recogniser;
    int samplerate = 0;

    // Guards the running flag's raising, lowering and locked read.
    mutable std::recursive_mutex _lock;
    std::atomic<bool> _is_running{false};
    // Guards the worker's thread object: start and the release may come from different threads.
    std::mutex _thread_mutex;
    std::thread _worker;

    // Also guards the worker's state: whether a start asked for a run, whether a run is under
    // way, and whether the worker is to quit. _q_ready wakes it for each of them.
    mutable std::mutex _q_mutex;
    std::condition_variable _q_ready;
    std::deque<AudioBlock> q;
    bool _run_asked = false;
    bool _in_run = false;
    bool _quit = false;
    bool _block_in_hand = false;

    mutable std::mutex _text_mutex;
    std::string current_phrase;
    std::shared_ptr<SpeechWriter> writer;
    bool first = false;
};

// "[Speech Module] " + path + " not found" (FileNotFoundError) unless something exists there.
void check_path(const std::string& path);
// <data folder>/ml_models/speech/<modules/speech/language>.
std::string speech_path();
// The phrases of the gestures file's "speech" section that a gesture requires, in file order.
std::vector<std::string> speech_command_phrases();
// The phrases whose speech events stop dictation: the commands heard while dictating.
std::vector<std::string> dictation_stop_phrases();
struct CommandBars;
class ConfigReader;
// The file of the spoken commands' bars that the tuning tool chose, in the data folder; an
// update replaces it, as it may replace the phrases or the model.
inline constexpr const char* SPEECH_BARS_FILE = "speech_command_bars.json";
std::string speech_bars_path();
// The spoken commands' bars: those of `shipped` (the bars file), with the user's own for a
// phrase (config.json's modules/speech/command_bars) in their place, field by field. `phrases`
// are the commands a user's bar may name. An error names the file and the key.
CommandBars speech_command_bars(const ConfigReader& config, const ConfigReader& shipped,
                                const std::vector<std::string>& phrases);
// From the shared configuration and the data folder's bars file.
CommandBars speech_command_bars();

template <class W, class>
void Ask_LIRRA::connect_to_writer(std::shared_ptr<W> w) {
    struct Adapter : SpeechWriter {
        explicit Adapter(std::shared_ptr<W> target) : target(std::move(target)) {}
        void type_write(const std::string& text) override { target->type_write(text); }
        void type_write_while(const std::string& text, const std::function<bool()>& go_on) override {
            if constexpr (requires { target->type_write(text, go_on); })
                target->type_write(text, go_on);
            else
                target->type_write(text);
        }
        std::shared_ptr<W> target;
    };
    connect_to_writer(w ? std::make_shared<Adapter>(std::move(w)) : nullptr);
}

}  // namespace velquin
