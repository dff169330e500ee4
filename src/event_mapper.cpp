#include "event_mapper.hpp"

#include <set>

#include "core/errors.hpp"
#include "gesture_event_handlers/transcription.hpp"

namespace velquin {

EventMapper::EventMapper(GestureEventHandlers& event_handlers)
    : _event_classes(), _event_handlers(event_handlers), _gesture_loader() {}

TriggerFunctions EventMapper::_get_trigger_functions(const EventDefinition& definition) {
    TriggerFunctions functions;
    for (const auto& [trigger_type, names] : definition.triggers)
        functions[trigger_type] = _event_handlers.get_handler_func(names.first, names.second);
    return functions;
}

void EventMapper::switch_events_in_model(Model& model, const NameSet& event_names_to_remove,
                                         const NameSet& event_names_to_add) {
    EventMap events_to_add;
    NameSet gesture_names;
    for (const auto& event_name : event_names_to_add) {
        EventDefinition definition = _editor.get_event_definition(event_name);
        EventPtr event;
        try {
            event = EventPtr(_event_classes.get_event(definition.type)(definition.args));
            event->set_trigger_functions(_get_trigger_functions(definition));
            BodypartNames bodypart_names(definition.bodypart_names_to_type.begin(),
                                         definition.bodypart_names_to_type.end());
            event->set_bodypart_names(bodypart_names);
            GestureEvents::check_required_triggers(*event, event_name);
        } catch (const Error& e) {
            // Told as the error of the event in events.json.
            e.rethrow_prefixed("events.json: event " + event_name + ":");
        }
        for (const auto& gesture : event->get_all_used_gestures()) {
            // A gesture nobody defines would only fail much later, when the event goes.
            if (!_gesture_loader.defines(gesture) && !model.gesture_to_module().count(gesture))
                throw RuntimeError("The gesture " + gesture + " used by the event " + event_name +
                                   " is not defined in gestures.json");
            gesture_names.insert(gesture);
        }
        events_to_add[event_name] = std::move(event);
    }
    _gesture_loader.add_gestures_to_model(model, gesture_names);
    // An event whose gestures could not be had (speech without a microphone or a model) stays
    // out of the model: it could never act, and every other event goes on.
    std::set<std::string> reasons;
    for (auto it = events_to_add.begin(); it != events_to_add.end();) {
        bool usable = true;
        for (const auto& gesture : it->second->get_all_used_gestures()) {
            auto found = _gesture_loader.unavailable.find(gesture);
            if (found == _gesture_loader.unavailable.end()) continue;
            usable = false;
            reasons.insert(found->second);
        }
        if (usable) {
            ++it;
            continue;
        }
        _left_out.insert(it->first);
        it = events_to_add.erase(it);
    }
    for (const auto& reason : reasons) report_speech_unavailable(_event_handlers.view(), reason);
    NameSet removed;
    for (const auto& name : event_names_to_remove)
        if (!_left_out.erase(name)) removed.insert(name);
    model.switch_events(removed, events_to_add);
}

}  // namespace velquin
