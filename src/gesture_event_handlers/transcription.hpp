#pragma once
// The dictation switch: while on, the speech assistant types each final text it recognises
// through a keyboard handler of its own, and the view shows "Transcribe mode on". Dictation has
// one state: whatever ends it (this switch, the assistant's end when its mode is left, the
// switch's own end with the system) stops the typing at once and removes the line.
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
    // The assistant calls writer->type_write(text) on its own thread for each final text, and
    // `dropped` when it lets go of the writer (also when it ends), on that caller's thread.
    virtual void connect_to_writer(std::shared_ptr<Keyboard> writer, std::function<void()> dropped) = 0;
    // Does nothing when no assistant was ever made.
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
    // Dictation ends with the switch (the system stops), without a push to the view.
    ~Transcriber();
    Transcriber(const Transcriber&) = delete;
    Transcriber& operator=(const Transcriber&) = delete;

    // Takes the assistant, marks dictation on, starts the assistant when it is not running,
    // connects a new Keyboard as its writer and shows the line. Every call does all of it.
    // When the assistant cannot be had, dictation stays off and the reason is reported.
    void start_transcribe();
    // While dictation is on (whether or not the assistant runs): detaches the writer, marks
    // dictation off, removes the line.
    void stop_transcribe();
    bool is_running() const { return _state->running; }

    SpeechAssistant* lirra = nullptr;

private:
    // Shared with the writer's drop notice, which may come after the switch is gone.
    struct State {
        ViewAccess view;
        bool running = false;
        int connection = 0;  // the connection whose drop ends dictation
        void push(bool transcribing) const;
    };

    std::shared_ptr<State> _state;
    AssistantAccess _assistant;
};

}  // namespace velquin
