#include "gesture_event_handlers/transcription.hpp"

#include <exception>
#include <iostream>
#include <mutex>
#include <set>

#include "gesture_event_handlers/keyboard.hpp"
#include "speech_module/ask_lirra.hpp"

namespace velquin {

namespace {

// The process-wide Ask_LIRRA as dictation sees it.
class ProcessAssistant : public SpeechAssistant {
public:
    void start() override { Ask_LIRRA::instance().start(); }
    bool get_is_running() override { return Ask_LIRRA::instance().get_is_running(); }
    void connect_to_writer(std::shared_ptr<Keyboard> writer) override {
        Ask_LIRRA::instance().connect_to_writer(std::move(writer));
    }
    void disconnect_from_writer() override { Ask_LIRRA::instance().disconnect_from_writer(); }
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
    : _view(std::move(view)), _assistant(std::move(assistant)) {}

void Transcriber::push(bool transcribing) {
    _view.update_display_element("transcribe_element", Value{{"transcribing", transcribing}});
}

void Transcriber::start_transcribe() {
    try {
        lirra = &_assistant();
        _running = true;
        if (!lirra->get_is_running()) lirra->start();
        lirra->connect_to_writer(std::make_shared<Keyboard>());
    } catch (const std::exception& e) {
        // Without a microphone or a speech model the rest of the system goes on, dictation off.
        _running = false;
        report_speech_unavailable(_view, e.what());
        return;
    }
    push(true);
}

void Transcriber::stop_transcribe() {
    if (lirra == nullptr || !lirra->get_is_running()) return;
    lirra->disconnect_from_writer();
    _running = false;
    push(false);
}

}  // namespace velquin
