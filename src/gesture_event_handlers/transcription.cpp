#include "gesture_event_handlers/transcription.hpp"

#include "core/errors.hpp"
#include "gesture_event_handlers/keyboard.hpp"

namespace velquin {

Transcriber::AssistantAccess Transcriber::process_assistant() {
    return []() -> SpeechAssistant& { throw RuntimeError("Dictation needs the speech assistant, which this build lacks"); };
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
