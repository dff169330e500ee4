#pragma once
// The dictation switch: while on, the speech assistant types each final text it recognises
// through a keyboard handler of its own, and the view shows "Transcribe mode on". Switching off
// only detaches the writer; the assistant keeps listening.
#include <functional>
#include <memory>
#include <string>

#include "gesture_event_handlers/handler_support.hpp"

namespace velquin {

class Keyboard;

// What dictation uses of the process-wide speech assistant.
class SpeechAssistant {
public:
    virtual ~SpeechAssistant() = default;
    virtual void start() = 0;
    virtual bool get_is_running() = 0;
    // The assistant calls writer->type_write(text) on its own thread for each final text.
    virtual void connect_to_writer(std::shared_ptr<Keyboard> writer) = 0;
    virtual void disconnect_from_writer() = 0;
};

// Speech cannot be had (no microphone, no speech model, ...): says why on standard error, once
// per reason for the whole run, and in the camera window's dictation line. The caller goes on.
void report_speech_unavailable(const ViewAccess& view, const std::string& reason);

class Transcriber {
public:
    // Gives the process-wide assistant, made on first use.
    using AssistantAccess = std::function<SpeechAssistant&()>;
    // The process's own speech assistant.
    static AssistantAccess process_assistant();

    explicit Transcriber(ViewAccess view, AssistantAccess assistant = process_assistant());

    // Takes the assistant, marks dictation on, starts the assistant when it is not running,
    // connects a new Keyboard as its writer and shows the line. Every call does all of it.
    // When the assistant cannot be had, dictation stays off and the reason is reported.
    void start_transcribe();
    // Only while an assistant is held and running: detaches the writer, marks dictation off,
    // removes the line.
    void stop_transcribe();
    bool is_running() const { return _running; }

    SpeechAssistant* lirra = nullptr;

private:
    void push(bool transcribing);

    ViewAccess _view;
    AssistantAccess _assistant;
    bool _running = false;
};

}  // namespace velquin
