#pragma once
// A scripted microphone and recogniser behind the speech assistant, and a writer that records.
// A block carries its own recognition result: "F:words" ends an utterance with "words",
// "P:words" is a partial result, "J:<json>" a final result given as raw JSON text, "R:" a block
// the recogniser rejects, "H:words" a final result that the recogniser holds on to until the
// test lets it go (a block that takes long to recognise).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/value.hpp"
#include "speech_module/ask_lirra.hpp"
#include "wait_until.hpp"

namespace velquin::testing {

// Polls until the condition holds; false after the time-out.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience) {
    return wait_until(condition, timeout);
}

inline AudioBlock block_of(const std::string& coded) {
    AudioBlock block(coded.size());
    for (std::size_t i = 0; i < coded.size(); ++i) block[i] = static_cast<std::byte>(coded[i]);
    return block;
}

// What the scripted parts share with the test; it outlives the assistant that uses it.
struct SpeechScript {
    std::mutex mutex;
    int samplerate = 16000;
    bool no_device = false;
    bool fail_open = false;
    int backends_made = 0;
    int recognisers_made = 0;
    int recogniser_rate = 0;
    int frames_per_buffer = 0;
    int opens = 0;
    int closes = 0;
    int stops = 0;  // every stop_and_close, also with no stream open
    int accepted = 0;
    AudioSource::BlockCallback callback;  // set while a stream is open
    bool holding = false;                  // an "H:" block is in the recogniser
    bool let_go = false;
    std::condition_variable held_changed;

    int count(const int& field) {
        std::lock_guard guard(mutex);
        return field;
    }
    bool is_open() {
        std::lock_guard guard(mutex);
        return static_cast<bool>(callback);
    }
    bool is_holding() {
        std::lock_guard guard(mutex);
        return holding;
    }
    // The held block (and every later one) goes through.
    void let_go_of_held() {
        std::lock_guard guard(mutex);
        let_go = true;
        held_changed.notify_all();
    }
    // Delivers one block as the audio thread would; waits for a stream to be open.
    void push(const std::string& coded, const std::string& status = "") {
        if (!eventually([&] { return is_open(); })) throw std::runtime_error("no stream was opened");
        AudioSource::BlockCallback cb;
        {
            std::lock_guard guard(mutex);
            cb = callback;
        }
        cb(block_of(coded), status);
    }
};

class ScriptedAudio : public AudioSource {
public:
    explicit ScriptedAudio(std::shared_ptr<SpeechScript> script) : script_(std::move(script)) {}
    int default_sample_rate() override {
        std::lock_guard guard(script_->mutex);
        if (script_->no_device) throw std::runtime_error("no audio input device found");
        return script_->samplerate;
    }
    void open_and_start(int, int frames_per_buffer, BlockCallback callback) override {
        std::lock_guard guard(script_->mutex);
        ++script_->opens;
        if (script_->fail_open) throw std::runtime_error("unable to open the microphone");
        script_->frames_per_buffer = frames_per_buffer;
        script_->callback = std::move(callback);
    }
    void stop_and_close() override {
        std::lock_guard guard(script_->mutex);
        ++script_->stops;
        if (!script_->callback) return;
        ++script_->closes;
        script_->callback = nullptr;
    }

private:
    std::shared_ptr<SpeechScript> script_;
};

class ScriptedRecogniser : public SpeechRecogniser {
public:
    explicit ScriptedRecogniser(std::shared_ptr<SpeechScript> script) : script_(std::move(script)) {}
    int accept_waveform(const AudioBlock& block) override {
        std::string coded(block.size(), ' ');
        for (std::size_t i = 0; i < block.size(); ++i) coded[i] = static_cast<char>(block[i]);
        {
            std::lock_guard guard(script_->mutex);
            ++script_->accepted;
        }
        char kind = coded.empty() ? 'R' : coded[0];
        std::string rest = coded.size() > 2 ? coded.substr(2) : "";
        if (kind == 'R') return -1;
        if (kind == 'H') {
            std::unique_lock guard(script_->mutex);
            script_->holding = true;
            script_->held_changed.wait(guard, [&] { return script_->let_go; });
            script_->holding = false;
        }
        if (kind == 'P') {
            partial_ = Value{{"partial", rest}}.dump();
            return 0;
        }
        final_ = kind == 'J' ? rest : Value{{"text", rest}}.dump();
        return 1;
    }
    std::string result() override { return final_; }
    std::string partial_result() override { return partial_; }

private:
    std::shared_ptr<SpeechScript> script_;
    std::string final_ = R"({"text": ""})";
    std::string partial_ = R"({"partial": ""})";
};

inline SpeechBackends scripted_backends(const std::shared_ptr<SpeechScript>& script) {
    {
        std::lock_guard guard(script->mutex);
        ++script->backends_made;
    }
    SpeechBackends b;
    b.audio = std::make_unique<ScriptedAudio>(script);
    b.make_recogniser = [script](int samplerate) -> std::unique_ptr<SpeechRecogniser> {
        std::lock_guard guard(script->mutex);
        ++script->recognisers_made;
        script->recogniser_rate = samplerate;
        return std::make_unique<ScriptedRecogniser>(script);
    };
    return b;
}

// While it lives, the process-wide assistant is made over this script.
class ScopedScriptedSpeech {
public:
    ScopedScriptedSpeech() : script(std::make_shared<SpeechScript>()) {
        Ask_LIRRA::use_backends([s = script] { return scripted_backends(s); });
    }
    ~ScopedScriptedSpeech() { Ask_LIRRA::use_backends(nullptr); }
    ScopedScriptedSpeech(const ScopedScriptedSpeech&) = delete;
    ScopedScriptedSpeech& operator=(const ScopedScriptedSpeech&) = delete;

    // The assistant hears `words` as a final result; returns once it is the current phrase.
    void say(const std::string& words) { hear("F:" + words, words); }
    void say_partially(const std::string& words) { hear("P:" + words, words); }

    std::shared_ptr<SpeechScript> script;

private:
    void hear(const std::string& coded, const std::string& words) {
        script->push(coded);
        if (!eventually([&] { return Ask_LIRRA::instance().get_current_phrase() == words; }))
            throw std::runtime_error("the assistant did not take up \"" + words + "\"");
    }
};

// Records what it is asked to type; can fail on a given text.
class RecordingWriter : public SpeechWriter {
public:
    void type_write(const std::string& text) override {
        std::lock_guard guard(mutex_);
        texts_.push_back(text);
        if (text == fail_on) throw std::runtime_error("typing failed");
    }
    std::vector<std::string> texts() {
        std::lock_guard guard(mutex_);
        return texts_;
    }
    bool wait_for(std::size_t n) {
        return eventually([&] { return texts().size() >= n; });
    }
    std::string fail_on = "\x01";

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

}  // namespace velquin::testing
