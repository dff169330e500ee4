#include "gesture_event_handlers/transcription.hpp"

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
    lirra = &_assistant();
    _running = true;
    if (!lirra->get_is_running()) lirra->start();
    lirra->connect_to_writer(std::make_shared<Keyboard>());
    push(true);
}

void Transcriber::stop_transcribe() {
    if (lirra == nullptr || !lirra->get_is_running()) return;
    lirra->disconnect_from_writer();
    _running = false;
    push(false);
}

}  // namespace velquin
