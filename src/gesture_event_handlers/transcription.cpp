#include "gesture_event_handlers/transcription.hpp"

#include <exception>
#include <iostream>
#include <mutex>
#include <set>

#include "gesture_event_handlers/keyboard.hpp"
#include "speech_module/ask_lirra.hpp"

namespace velquin {

namespace {

// A dictation keyboard as the assistant's writer: its typing stops when the assistant says so,
// and its drop is told to the switch.
class DictationWriter : public SpeechWriter {
public:
    DictationWriter(std::shared_ptr<Keyboard> keyboard, std::function<void()> on_dropped)
        : keyboard_(std::move(keyboard)), on_dropped_(std::move(on_dropped)) {}
    void type_write(const std::string& text) override { keyboard_->type_write(text); }
    void type_write_while(const std::string& text, const std::function<bool()>& go_on) override {
        keyboard_->type_write(text, go_on);
    }
    void dropped() override {
        if (on_dropped_) on_dropped_();
    }

private:
    std::shared_ptr<Keyboard> keyboard_;
    std::function<void()> on_dropped_;
};

// The process-wide Ask_LIRRA as dictation sees it.
class ProcessAssistant : public SpeechAssistant {
public:
    void start() override { Ask_LIRRA::instance().start(); }
    bool get_is_running() override { return Ask_LIRRA::instance().get_is_running(); }
    void connect_to_writer(std::shared_ptr<Keyboard> writer, std::function<void()> dropped) override {
        Ask_LIRRA::instance().connect_to_writer(
            std::make_shared<DictationWriter>(std::move(writer), std::move(dropped)));
    }
    void disconnect_from_writer() override {
        if (auto assistant = Ask_LIRRA::existing_instance()) assistant->disconnect_from_writer();
    }
};

}  // namespace

void report_speech_unavailable(const ViewAccess& view, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (reported.insert(reason).second) std::cerr << "Speech unavailable: " << reason << std::endl;
    }
    view.update_display_element("transcribe_element", Value{{"transcribing", false}, {"unavailable", reason}});
}

Transcriber::AssistantAccess Transcriber::process_assistant() {
    return []() -> SpeechAssistant& {
        Ask_LIRRA::instance();  // made on first use; a failure reaches the caller
        static ProcessAssistant assistant;
        return assistant;
    };
}

Transcriber::Transcriber(ViewAccess view, AssistantAccess assistant)
    : _state(std::make_shared<State>(State{std::move(view)})), _assistant(std::move(assistant)) {}

Transcriber::~Transcriber() {
    bool running = _state->running;
    _state.reset();  // the drop notice finds no switch
    if (running && lirra) {
        try {
            lirra->disconnect_from_writer();
        } catch (...) {
        }
    }
}

void Transcriber::State::push(bool transcribing) const {
    view.update_display_element("transcribe_element", Value{{"transcribing", transcribing}});
}

void Transcriber::start_transcribe() {
    const int connection = ++_state->connection;
    std::weak_ptr<State> state = _state;
    // The assistant let go of this writer by itself (it ended with its mode): dictation is off.
    auto dropped = [state, connection] {
        auto s = state.lock();
        if (!s || !s->running || s->connection != connection) return;
        s->running = false;
        s->push(false);
    };
    try {
        lirra = &_assistant();
        _state->running = true;
        if (!lirra->get_is_running()) lirra->start();
        lirra->connect_to_writer(std::make_shared<Keyboard>(), dropped);
    } catch (const std::exception& e) {
        // Without a microphone or a speech model the rest of the system goes on, dictation off.
        _state->running = false;
        report_speech_unavailable(_state->view, e.what());
        return;
    }
    _state->push(true);
}

void Transcriber::stop_transcribe() {
    if (!_state->running) return;
    _state->running = false;
    if (lirra) lirra->disconnect_from_writer();
    _state->push(false);
}

}  // namespace velquin
