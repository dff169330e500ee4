/*
 * Turns microphone audio into text on one worker thread and keeps the process-wide assistant that
 * does it. A start wakes the worker, whose run opens the audio source; the source's callback
 * queues blocks, and each step feeds the oldest one to the recogniser, stores the answer as the
 * current phrase and may type finished text through the connected writer. _q_mutex guards the
 * queue, _text_mutex the phrase and the writer, _thread_mutex the worker's handle. The free
 * functions gather command phrases, their bars and the model path from the data files and the
 * configuration. Release is final: a later start throws.
 */
#include "speech_module/ask_lirra.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/errors.hpp"
#include "core/start_thread.hpp"
#include "core/value.hpp"
#include "speech_module/pocketsphinx_recogniser.hpp"
#include "speech_module/portaudio_source.hpp"
#include "speech_module/vosk_recogniser.hpp"
#include "tools/config_checks.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/event_editor.hpp"
#include "tools/json_editors/gesture_editor.hpp"
#include "tools/json_editors/json_editor.hpp"

namespace velquin {

namespace {

// The module-level lock: creation of the assistant, and the backends used for it.
std::recursive_mutex& creation_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Empty until shared_instance fills it, and used here only under creation_lock. It is built before
// release_at_exit is registered, so it still exists when that handler runs.
std::shared_ptr<Ask_LIRRA>& instance_slot() {
    static std::shared_ptr<Ask_LIRRA> slot;
    return slot;
}

// While this is empty, shared_instance builds the assistant from real_backends.
SpeechBackendsFactory& backends_factory() {
    static SpeechBackendsFactory factory;
    return factory;
}

SpeechBackends real_backends() {
    SpeechBackends b;
    b.audio = std::make_unique<PortAudioSource>();
    // The constructor calls this with the audio source's own rate. The content of the model folder
    // picks the recogniser, and the phrases and bars are read only on the PocketSphinx branch, so
    // an error in the bars file shows up only there.
    b.make_recogniser = [](int samplerate) -> std::unique_ptr<SpeechRecogniser> {
        std::string path = speech_path();
        if (PocketSphinxRecogniser::holds_model(path))
            return std::make_unique<PocketSphinxRecogniser>(path, samplerate, speech_command_phrases(),
                                                            speech_command_bars(), dictation_stop_phrases());
        return std::make_unique<VoskRecogniser>(path, samplerate);
    };
    return b;
}

// The process-wide assistant goes before the statics of the libraries it uses: this runs at
// exit ahead of every static made before it, and it is registered as soon as an assistant (with
// its recogniser's library and that library's own statics) exists.
void release_at_exit() {
    std::shared_ptr<Ask_LIRRA> assistant;
    {
        std::lock_guard guard(creation_lock());
        // Taken out under the lock but released after it: the release joins the worker, which
        // could never finish if it were itself waiting for creation_lock. A second call finds the
        // slot empty and does nothing.
        assistant = std::move(instance_slot());
        instance_slot().reset();
    }
    if (assistant) assistant->_release();
}

// As the recogniser's texts hold words: small letters (and apostrophes), one space between.
bool is_spoken_phrase(const std::string& phrase) {
    // True while a letter must come next. "go on" passes: the space follows a letter and the last
    // letter clears the flag. " go" and "go  on" fail at a space that follows no letter; "go " and
    // the empty text fail at the return, where the flag is still up.
    bool word_start = true;
    for (char c : phrase) {
        const bool letter = (c >= 'a' && c <= 'z') || c == '\'';
        if (!letter && (c != ' ' || word_start)) return false;
        word_start = c == ' ';
    }
    return !word_start;
}

}  // namespace

void check_path(const std::string& path) {
    // With an error code, exists gives false instead of throwing, so a path that cannot be
    // examined is reported as not found too.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw FileNotFoundError("[Speech Module] " + path + " not found");
}

// Collects the primitives that speech gestures require to be true, each phrase once, in the order
// they are first met. A primitive required to be false is left out, and without a speech section
// the list is empty.
std::vector<std::string> speech_command_phrases() {
    std::vector<std::string> phrases;
    GestureSections sections = GestureEditor().get_all_data();
    auto speech = sections.find("speech");
    if (speech == sections.end()) return phrases;
    for (const auto& [name, primitives] : speech->second)
        for (const auto& primitive : primitives)
            if (primitive.state && std::find(phrases.begin(), phrases.end(), primitive.name) == phrases.end())
                phrases.push_back(primitive.name);
    return phrases;
}

// Goes from events to words: a SpeechEvent with a trigger handled by Transcriber's stop_transcribe
// names a speech gesture, and that gesture's required primitives are the phrases.
std::vector<std::string> dictation_stop_phrases() {
    std::vector<std::string> phrases;
    GestureSections sections = GestureEditor().get_all_data();
    auto speech = sections.find("speech");
    if (speech == sections.end()) return phrases;
    EventEditor events;
    for (const auto& [name, definition] : events.get_all_data().items()) {
        if (!definition.is_object() || definition.value("type", Value()) != "SpeechEvent") continue;
        EventDefinition event = events.get_event_definition(name);
        bool stops = false;
        for (const auto& [trigger, handler] : event.triggers)
            stops = stops || handler == std::pair<std::string, std::string>{"Transcriber", "stop_transcribe"};
        // The event's "phrase" argument is the name of a gesture, not the spoken words. An
        // argument that is missing or no string gives end(), just as an unknown gesture does, and
        // the event is skipped.
        auto gesture = event.args.is_object() && event.args.contains("phrase") && event.args["phrase"].is_string()
                           ? speech->second.find(event.args["phrase"].get<std::string>())
                           : speech->second.end();
        if (!stops || gesture == speech->second.end()) continue;
        for (const auto& primitive : gesture->second)
            if (primitive.state && std::find(phrases.begin(), phrases.end(), primitive.name) == phrases.end())
                phrases.push_back(primitive.name);
    }
    return phrases;
}

std::string speech_bars_path() { return get_data_path() + "/" + SPEECH_BARS_FILE; }

CommandBars speech_command_bars() {
    // Other members are refused, so that a misspelt one is reported instead of being silently
    // ignored.
    JSONEditor shipped(SPEECH_BARS_FILE);
    for (const auto& [member, value] : shipped.get_all_data().items())
        if (member != "command_bars" && member != "other_phrases")
            throw ValueError(std::string(SPEECH_BARS_FILE) + ": " + member +
                             " is no member of the bars file (command_bars, other_phrases)");
    return speech_command_bars(shared_config(), document_config_reader(shipped.get_all_data(), SPEECH_BARS_FILE),
                               speech_command_phrases());
}

CommandBars speech_command_bars(const ConfigReader& config, const ConfigReader& shipped,
                                const std::vector<std::string>& phrases) {
    // Both files hold bars by the same rules: known fields of finite numbers, phrases a gesture
    // listens for.
    auto bar_at = [](const ConfigReader& reader, const std::string& path, CommandBar bar, bool whole) {
        // The two arrays run in parallel: a new field needs its place in both, and in the loop's
        // count and the message below.
        double* fields[] = {&bar.fit, &bar.margin, &bar.word};
        const char* names[] = {"fit", "margin", "word"};
        const Value map = reader.map(path);
        for (const auto& [field, value] : map.items())
            if (std::find_if(std::begin(names), std::end(names), [&](const char* n) { return field == n; }) ==
                std::end(names))
                throw ValueError(reader.file() + ": " + path + "/" + field +
                                 " is no field of a bar (fit, margin, word)");
        // With `whole` each field is read from the file. Otherwise only the fields present replace
        // those of the bar passed in: {"margin": 2} changes margin and keeps that bar's fit and
        // word.
        for (int i = 0; i < 3; ++i)
            if (whole || reader.has(path + "/" + names[i])) *fields[i] = reader.number(path + "/" + names[i]);
        return bar;
    };
    auto listened_for = [&](const ConfigReader& reader, const std::string& path, const std::string& phrase) {
        if (std::find(phrases.begin(), phrases.end(), phrase) == phrases.end())
            throw ValueError(reader.file() + ": " + path + "/" + phrase +
                             " is no spoken command (no gesture of gestures.json's speech section requires it)");
    };
    CommandBars bars;
    bars.fallback = bar_at(shipped, "other_phrases", {}, true);
    const Value shipped_bars = shipped.map("command_bars");
    for (const auto& [phrase, bar] : shipped_bars.items()) {
        if (!is_spoken_phrase(phrase))
            throw ValueError(std::string(SPEECH_BARS_FILE) + ": command_bars/" + phrase +
                             " is no spoken command (words of small letters, one space between them)");
        // A shipped bar needs a gesture that still requires its phrase. Dropping the phrase from
        // the speech section while its bar stays makes this throw.
        listened_for(shipped, "command_bars", phrase);
        bars.per_command[phrase] = bar_at(shipped, "command_bars/" + phrase, {}, true);
    }
    const std::string own = "modules/speech/command_bars";
    if (!config.has(own)) return bars;
    const Value own_bars = config.map(own);
    for (const auto& [phrase, bar] : own_bars.items()) {
        listened_for(config, own, phrase);
        // What the user's bar leaves out stays as shipped.
        bars.per_command[phrase] = bar_at(config, own + "/" + phrase, bars.of(phrase), false);
    }
    return bars;
}

std::string speech_path() {
    // Made absolute and normalised as text only, so "a/../b" becomes "b" without the folder having
    // to exist.
    auto path = std::filesystem::absolute(get_data_path()) / "ml_models" / "speech" /
                config_checks::speech_model_folder(shared_config());
    return path.lexically_normal().string();
}

// Builds the assistant on first use. If the factory or the constructor throws, the slot stays
// empty and the next call tries again.
std::shared_ptr<Ask_LIRRA> Ask_LIRRA::shared_instance() {
    std::lock_guard guard(creation_lock());
    auto& slot = instance_slot();
    if (!slot) {
        auto& factory = backends_factory();
        slot = std::make_shared<Ask_LIRRA>(factory ? factory() : real_backends());
        // Once per assistant: its recogniser may have loaded a library only now.
        std::atexit(release_at_exit);
    }
    return slot;
}

// The reference does not keep the assistant alive: once use_backends or release_process_assistant
// empties the slot, only shared pointers held elsewhere do.
Ask_LIRRA& Ask_LIRRA::instance() { return *shared_instance(); }

// Gives null when there is no assistant, so a caller can look for one without loading a model.
std::shared_ptr<Ask_LIRRA> Ask_LIRRA::existing_instance() {
    std::lock_guard guard(creation_lock());
    return instance_slot();
}

void Ask_LIRRA::release_process_assistant() { release_at_exit(); }

void Ask_LIRRA::use_backends(SpeechBackendsFactory factory) {
    std::shared_ptr<Ask_LIRRA> old;
    {
        std::lock_guard guard(creation_lock());
        old = std::move(instance_slot());
        instance_slot().reset();
        // Set in the same locked step that empties the slot, so no assistant can be built from the
        // old backends in between.
        backends_factory() = std::move(factory);
    }
    // Whoever still holds the old one holds it released: its microphone and recogniser go now.
    if (old) old->_release();
}

Ask_LIRRA::Ask_LIRRA(SpeechBackends backends) : _audio(std::move(backends.audio)) {
    if (!_audio || !backends.make_recogniser) throw ValueError("Ask_LIRRA needs an audio source and a recogniser");
    // The rate is asked for first because the recogniser is built for it, and run opens the stream
    // at the same rate.
    samplerate = _audio->default_sample_rate();
    recogniser = backends.make_recogniser(samplerate);
    if (!recogniser) throw ValueError("Ask_LIRRA needs an audio source and a recogniser");
}

Ask_LIRRA::~Ask_LIRRA() { _quit_worker(); }

void Ask_LIRRA::_release() {
    // The worker uses the recogniser and the audio source without a lock, so it has to be joined
    // before they are reset.
    _quit_worker();
    disconnect_from_writer();
    std::lock_guard thread_guard(_thread_mutex);
    recogniser.reset();
    _audio.reset();
}

void Ask_LIRRA::_quit_worker() {
    end();
    {
        std::lock_guard q_guard(_q_mutex);
        _quit = true;
    }
    _q_ready.notify_all();
    std::thread worker;
    {
        // start holds this mutex from its test of _quit until the new thread is stored, so a start
        // either sees _quit and throws or leaves its thread here to be joined. On the worker
        // itself the handle stays put, since a thread cannot join itself.
        std::lock_guard thread_guard(_thread_mutex);
        if (std::this_thread::get_id() != _worker.get_id()) worker = std::move(_worker);
    }
    // Joined outside the lock: a writer on the worker may still ask for a start, which is refused.
    if (worker.joinable()) worker.join();
}

void Ask_LIRRA::start() {
    auto released = [] { return RuntimeError("[Speech Module] the speech assistant was released"); };
    // Locks are taken in the order _thread_mutex, _lock, _q_mutex; another order elsewhere could
    // deadlock with this.
    std::lock_guard thread_guard(_thread_mutex);
    if (!_audio || !recogniser) throw released();
    {
        std::lock_guard guard(_lock);
        std::lock_guard q_guard(_q_mutex);
        if (_quit) throw released();
        _is_running = true;
        // A run that has not yet seen the flag down goes on (it may still be on the block in
        // hand after an end); otherwise the worker begins a new one.
        if (!_in_run) _run_asked = true;
    }
    _q_ready.notify_all();
    // The thread outlives its runs: the first start creates it and later ones only wake it.
    if (_worker.joinable()) return;
    try {
        _worker = start_thread("speech assistant", [this] { _serve(); });
    } catch (...) {
        std::lock_guard guard(_lock);
        std::lock_guard q_guard(_q_mutex);
        // Taken back so that get_is_running does not report a run that no thread will serve.
        _is_running = false;
        _run_asked = false;
        throw;
    }
}

// Does not wait for the worker, which may still finish the block in hand. Dropping the writer also
// stops text that is being typed.
void Ask_LIRRA::end() {
    {
        std::lock_guard guard(_lock);
        _is_running = false;
    }
    disconnect_from_writer();
    {
        // Taken so that a worker between its test and its wait cannot miss the wake-up.
        std::lock_guard q_guard(_q_mutex);
    }
    _q_ready.notify_all();
}

void Ask_LIRRA::_serve() {
    std::unique_lock q_guard(_q_mutex);
    while (true) {
        // Both flags are needed: a start that was ended before the worker woke leaves _run_asked
        // up but begins no run.
        _q_ready.wait(q_guard, [this] { return _quit || (_run_asked && _is_running); });
        if (_quit) return;
        _run_asked = false;
        _in_run = true;
        // Released for the whole run, because _callback, _go_on and the steps take this mutex
        // themselves.
        q_guard.unlock();
        run();
        q_guard.lock();
        // A run that failed keeps the flag up and waits, as one that ended does, for a start.
        _in_run = false;
    }
}

bool Ask_LIRRA::_go_on() {
    // The test and the clearing of _in_run are one locked step. A concurrent start therefore
    // either raises the flag in time for this run to go on, or finds _in_run down and asks for a
    // new run.
    std::lock_guard q_guard(_q_mutex);
    if (_is_running) return true;
    _in_run = false;
    return false;
}

// Counts the block being worked on until its text is typed: two waiting and one in hand give 3,
// and 0 means nothing is left to do.
std::size_t Ask_LIRRA::queued_blocks() const {
    std::lock_guard q_guard(_q_mutex);
    return q.size() + (_block_in_hand ? 1 : 0);
}

// Tells that a start is in force, not that the microphone is open: after a failed run it stays
// true until end.
bool Ask_LIRRA::get_is_running() const {
    std::lock_guard guard(_lock);
    return _is_running;
}

std::string Ask_LIRRA::get_current_phrase() const {
    std::lock_guard guard(_text_mutex);
    return current_phrase;
}

void Ask_LIRRA::connect_to_writer(std::shared_ptr<SpeechWriter> new_writer) {
    std::shared_ptr<SpeechWriter> old;
    // Noted before the move empties new_writer. Connecting the same writer again must not call
    // dropped on it.
    const SpeechWriter* kept = new_writer.get();
    {
        std::lock_guard guard(_text_mutex);
        // Only a connection made while there was no writer skips its first finished text;
        // replacing a writer skips none.
        first = writer == nullptr;
        old = std::exchange(writer, std::move(new_writer));
    }
    if (old && old.get() != kept) old->dropped();
}

void Ask_LIRRA::disconnect_from_writer() {
    std::shared_ptr<SpeechWriter> old;
    {
        std::lock_guard guard(_text_mutex);
        old = std::exchange(writer, nullptr);
        first = false;
    }
    // Called outside _text_mutex, so the writer may call back into the assistant.
    if (old) old->dropped();
}

void Ask_LIRRA::run() {
    try {
        _audio->open_and_start(samplerate, frames_per_buffer,
                               [this](AudioBlock block, const std::string& status) {
                                   _callback(std::move(block), status);
                               });
        while (_go_on()) _perform_action();
        _audio->stop_and_close();
    } catch (...) {
        std::string what = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        // Told before the stream closes: whoever sees the microphone stop can read why.
        std::cerr << "[Speech Module] the speech assistant stopped: " << what << std::endl;
        // _serve catches nothing, so an exception from here would end the worker. The first error
        // has already been told.
        try {
            _audio->stop_and_close();
        } catch (...) {
        }
    }
}

void Ask_LIRRA::_perform_action() {
    // However this step ends, the block it took is done with.
    struct BlockDone {
        Ask_LIRRA& lirra;
        ~BlockDone() {
            std::lock_guard q_guard(lirra._q_mutex);
            lirra._block_in_hand = false;
        }
    } block_done{*this};
    auto result = _get_current_phrase_dict();
    if (!result) return;
    std::shared_ptr<SpeechWriter> target;
    {
        std::lock_guard guard(_text_mutex);
        current_phrase = result->value;
        // Partial results and empty texts neither get typed nor use up `first`. After a fresh
        // connection, a finished "take a note" only clears `first`, the next finished "hello
        // there" is typed, and a finished command is not.
        if (writer && !result->value.empty() && result->key == "text") {
            if (first)
                first = false;
            else if (!result->command)
                target = writer;
        }
    }
    // Typed outside the lock: typing takes a while and must not hold up a disconnect, which
    // stops it before the next key.
    if (target)
        target->type_write_while(result->value, [this, target] {
            // Locks _text_mutex itself. The answer turns false when the writer is replaced as well
            // as when it is disconnected.
            std::lock_guard guard(_text_mutex);
            return writer == target;
        });
}

std::optional<Ask_LIRRA::Result> Ask_LIRRA::_get_current_phrase_dict() {
    AudioBlock block;
    {
        std::unique_lock q_guard(_q_mutex);
        // Wakes for a block or for end. With nothing queued it returns no result, and run's loop
        // then tests the flag.
        _q_ready.wait(q_guard, [this] { return !q.empty() || !_is_running; });
        if (q.empty()) return std::nullopt;
        block = std::move(q.front());
        q.pop_front();
        // Set under the lock that covers the pop, so queued_blocks never misses the block between
        // queue and hand.
        _block_in_hand = true;
    }
    bool dictation;
    {
        std::lock_guard guard(_text_mutex);
        dictation = writer != nullptr;
    }
    // Set before the block is fed, so a writer that comes or goes takes effect with the next
    // block.
    recogniser->set_dictation(dictation);
    int answer = recogniser->accept_waveform(block);
    if (answer < 0) throw RuntimeError("[Speech Module] the recogniser rejected an audio block");
    // An answer of 1 means a finished utterance; 0 or another positive value gives the partial
    // text.
    std::string text = answer == 1 ? recogniser->result() : recogniser->partial_result();
    Value parsed = Value::parse(text);
    if (!parsed.is_object()) throw ValueError("[Speech Module] the recogniser's result is not an object: " + text);
    // Exactly one member is accepted: {"text": "hello"} becomes the key "text" and the value
    // "hello", while {} or two members throw and so end the run.
    if (parsed.size() > 1) throw ValueError("too many values to unpack (expected 1)");
    if (parsed.empty()) throw ValueError("not enough values to unpack (expected 1, got 0)");
    auto member = parsed.begin();
    if (!member.value().is_string())
        throw TypeError("[Speech Module] the recogniser's result holds no text: " + text);
    return Result{member.key(), member.value().get<std::string>(), answer == 1 && recogniser->result_is_command()};
}

// Only queues, leaving recognition to the worker so that the audio source is not held up. A block
// that comes with a status message is still queued.
void Ask_LIRRA::_callback(AudioBlock block, const std::string& status) {
    if (!status.empty()) {
        std::cerr << status << std::endl;
        std::cout.flush();
    }
    {
        std::lock_guard q_guard(_q_mutex);
        q.push_back(std::move(block));
    }
    _q_ready.notify_one();
}

}  // namespace velquin
