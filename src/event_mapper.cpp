/*
 * Builds events from their definitions in events.json, binds their triggers to handler functions
 * and swaps them into the model. switch_events_in_model drives this: _build_events makes the new
 * events aside, the gesture loader adds their gestures, events with unavailable gestures are
 * dropped, and the model then switches. If a step after the building throws, _restore works back
 * towards the earlier state. The free check functions rehearse the same building at start-up with
 * functions bound to no handler object, so they need no model.
 */
#include "event_mapper.hpp"

#include <algorithm>
#include <iostream>
#include <set>

#include "core/errors.hpp"
#include "gesture_event_handlers/transcription.hpp"
#include "hand_module/hand_position.hpp"

namespace velquin {

EventMapper::EventMapper(GestureEventHandlers& event_handlers, EventContext context)
    : _event_classes(std::move(context)), _event_handlers(event_handlers), _gesture_loader() {}

// Each trigger's pair of names is looked up in the live handlers, so the functions made here act
// on the running system, unlike the unbound ones check_event uses.
TriggerFunctions EventMapper::_get_trigger_functions(const EventDefinition& definition) {
    TriggerFunctions functions;
    for (const auto& [trigger_type, names] : definition.triggers)
        functions[trigger_type] = _event_handlers.get_handler_func(names.first, names.second);
    return functions;
}

namespace {

// Refuses a trigger bound to a function that cannot take the values the event passes it.
void check_trigger_arguments(const TriggerCalls& calls, const std::string& trigger_type,
                             const std::pair<std::string, std::string>& names, const std::vector<Param>& params) {
    // One trigger type can pass different numbers of values at different moments, and the function
    // must accept each of them. If a trigger passes 1 or 2 values, a function that takes exactly 1
    // is refused at the count of 2. The first count that does not fit throws.
    for (std::size_t count : calls.counts(trigger_type)) {
        if (accepts_count(params, count)) continue;
        throw TypeError("trigger " + trigger_type + " passes " + trigger_args::count_text(count) + " to " +
                        names.first + " " + names.second + ", which takes " + trigger_args::accepted_counts(params));
    }
}

}  // namespace

// Walks the raw entries and builds no event, so it also covers events that no mode names, which
// check_every_mode does not reach.
void check_events_file_triggers(EventEditor& editor, const GestureEvents& event_classes) {
    for (const auto& [event_name, definition] : editor.get_all_data().items()) {
        const TriggerCalls& calls = event_classes.trigger_calls(definition["type"].get<std::string>());
        for (const auto& [trigger_type, pair] : definition["triggers"].items()) {
            const std::pair<std::string, std::string> names{pair[0].get<std::string>(), pair[1].get<std::string>()};
            std::vector<Param> params;
            // This try covers the lookup alone. A count mismatch is thrown in the second one, so
            // it cannot be mistaken for an unknown name and skipped.
            try {
                params = GestureEventHandlers::parameters_of(names.first, names.second);
            } catch (const Error&) {
                continue;  // an unknown name is told when a mode maps the event in
            }
            try {
                check_trigger_arguments(calls, trigger_type, names, params);
            } catch (const Error& e) {
                e.rethrow_prefixed("events.json: event " + event_name + ":");
            }
        }
    }
}

namespace {

// Where the name of a watched gesture is written: config.json for the names an event makes
// from its settings, else the event's own entry (then "").
std::string gesture_name_source(const EventDefinition& definition, const std::string& gesture) {
    // For an ExerciseEvent the gesture name is the state's name plus "_state". With mode "gym",
    // exercise "squat" and gesture "down_state", the last 6 of 10 characters are cut and the path
    // ends in gym/squat/states/down. The length test keeps the unsigned subtraction from wrapping
    // on a shorter name, and the is_string tests keep the get calls from meeting another type.
    const Value& args = definition.args;
    if (definition.type == "KeyboardClickEvent") return "config.json: events/keyboard/gesture_type";
    const std::string suffix = "_state";
    if (definition.type == "ExerciseEvent" && args.value("mode", Value()).is_string() &&
        args.value("exercise_name", Value()).is_string() && gesture.size() > suffix.size())
        return "config.json: body_gestures/exercises/" + args["mode"].get<std::string>() + "/" +
               args["exercise_name"].get<std::string>() + "/states/" +
               gesture.substr(0, gesture.size() - suffix.size());
    return "";
}

const std::vector<std::string> kBodyPartNames{"Left", "Right", "body", "speech"};

// A gesture a tracking module can recognise: defined in gestures.json, in sections that have a
// module, and a hand gesture only of primitives the hand module computes.
void check_watched_gesture(const GestureLoader& loader, const std::string& event_name,
                           const EventDefinition& definition, const std::string& gesture) {
    // A name may stand in several sections, and each one that has it is checked. A sound
    // definition in one section does not excuse another that no module reads, so the loop does not
    // stop at the first find.
    bool defined = false;
    for (const auto& [section, gestures] : loader._gestures) {
        auto found = gestures.find(gesture);
        if (found == gestures.end()) continue;
        defined = true;
        const std::string where = "gestures.json: gesture " + section + "/" + gesture + ":";
        if (!loader._modules.count(section))
            throw KeyError({where, "no tracking module reads the section " + section + " (the event " + event_name +
                                       " watches it)"});
        // The primitive names are compared for hand gestures alone; for other sections, having a
        // module is enough here.
        if (section != "hand") continue;
        const auto& names = HandPosition::primitive_table_names();
        for (const auto& primitive : found->second)
            if (std::find(names.begin(), names.end(), primitive.name) == names.end())
                throw RuntimeError({where, "Attempth to calculate an invalid primitive for the Hand mosule: " +
                                               primitive.name});
    }
    if (defined) return;
    // Reached when no section has the gesture. The message points at the file where the name was
    // written, which for names made from settings is config.json and not the event's entry.
    const std::string source = gesture_name_source(definition, gesture);
    if (source.empty())
        throw RuntimeError({"events.json: event " + event_name + ":",
                            "the gesture " + gesture + " is not defined in gestures.json"});
    throw RuntimeError({source + ":", "the gesture " + gesture + " that the event " + event_name +
                                          " watches is not defined in gestures.json"});
}

// One event as mapping it in builds and binds it, with functions bound to no handler object.
void check_event(const std::string& event_name, const EventDefinition& definition, const GestureEvents& event_classes,
                 const ModeEvents& modes, const GestureLoader& loader) {
    // Declared outside the try because the gesture check after it still needs the event.
    EventPtr event;
    try {
        event = EventPtr(event_classes.get_event(definition.type)(definition.args));
        TriggerFunctions functions;
        const TriggerCalls& calls = event_classes.trigger_calls(definition.type);
        for (const auto& [trigger_type, names] : definition.triggers) {
            // The unbound function stands in for the live handler's, so its parameters can be
            // checked without creating a handler.
            functions[trigger_type] = GestureEventHandlers::unbound_func(names.first, names.second);
            check_trigger_arguments(calls, trigger_type, names, *trigger_parameters(functions[trigger_type]));
            // For ModeChange the second name of the pair is the mode to switch to, so it is looked
            // up among the modes. A misspelt mode is then told at start-up and not when the
            // trigger fires.
            if (names.first == "ModeChange" && modes.find(names.second) == modes.end())
                throw KeyError("trigger " + trigger_type + " asks for the mode " + names.second +
                               ", which mode_controller.json does not have");
        }
        event->set_trigger_functions(functions);
        for (const auto& [part, type] : definition.bodypart_names_to_type)
            if (std::find(kBodyPartNames.begin(), kBodyPartNames.end(), part) == kBodyPartNames.end())
                throw ValueError("body part \"" + part + "\" is none of Left, Right, body and speech");
        event->set_bodypart_names(
            BodypartNames(definition.bodypart_names_to_type.begin(), definition.bodypart_names_to_type.end()));
        // Comes after set_trigger_functions, since it examines the triggers the event now holds.
        GestureEvents::check_required_triggers(*event, event_name);
    } catch (const MissingSetting&) {
        // Passed on without a prefix: whether a missing setting matters depends on the mode, which
        // check_every_mode knows. This handler has to stand before the one for Error, or that one
        // could take the exception first.
        throw;
    } catch (const Error& e) {
        e.rethrow_prefixed("events.json: event " + event_name + ":");
    }
    // Kept outside the try because check_watched_gesture names the file at fault itself, often
    // gestures.json or config.json. The events.json prefix would point to the wrong place.
    for (const auto& gesture : event->get_all_used_gestures()) check_watched_gesture(loader, event_name, definition, gesture);
}

}  // namespace

void check_every_mode(ModeEditor& modes_file, EventEditor& events_file, const GestureEvents& event_classes) {
    const ModeEvents modes = modes_file.get_modes();
    const IterationOrder order = modes_file.get_iteration_order();
    const std::string current = modes_file.get_current_mode();
    const GestureLoader loader;
    // The current mode first: a setting it lacks stops the start.
    std::vector<std::string> mode_names{current};
    for (const auto& [mode, events] : modes)
        if (mode != current) mode_names.push_back(mode);
    // Holds names across modes, so an event shared by several modes is built once.
    std::set<std::string> checked;
    for (const auto& mode : mode_names) {
        auto events = modes.find(mode);
        if (events == modes.end()) continue;  // the file's own check names a current mode it lacks
        std::vector<std::string> names(events->second.begin(), events->second.end());
        // Sorting makes the first fault reported the same on each run, whatever order the set
        // gives its names in.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (!events_file.get_all_data().contains(name))
                throw KeyError({"mode_controller.json:", "Mode " + mode + " names undefined event " + name});
            const EventDefinition definition = events_file.get_event_definition(name);
            // Depends on the mode as well as the event, so it has to run before the skip for names
            // already checked. If modes A and B share an event that steps on and iteration_order
            // has only A, the event passes under A and is still refused under B.
            for (const auto& [trigger_type, names_pair] : definition.triggers)
                if (names_pair.first == "IterativeModeChange" && order.find(mode) == order.end())
                    throw KeyError({"mode_controller.json:", "iteration_order has no mode after " + mode +
                                                                 ", which its event " + name + " steps on from"});
            // The name goes in before the check, so an event whose missing setting is ignored is
            // not tried again. This is sound only because the current mode comes first: were a
            // shared event first met under another mode, its missing setting would be swallowed
            // and the current mode would never tell it.
            if (!checked.insert(name).second) continue;
            try {
                check_event(name, definition, event_classes, modes, loader);
            } catch (const MissingSetting& e) {
                // For other modes the exception ends here and the loop goes on to the next event.
                // Errors of other types are not caught and stop the check.
                if (mode == current) e.rethrow_prefixed("events.json: event " + name + ":");
            }
        }
    }
}

// Takes the model as const and returns the events unattached, so a throw halfway through the names
// leaves the model as it was. The names of the gestures used are handed back through
// gesture_names, which may hold some of them already if it throws.
EventMap EventMapper::_build_events(const Model& model, const NameSet& event_names, NameSet& gesture_names) {
    EventMap events;
    for (const auto& event_name : event_names) {
        EventDefinition definition = _editor.get_event_definition(event_name);
        EventPtr event;
        try {
            event = EventPtr(_event_classes.get_event(definition.type)(definition.args));
            TriggerFunctions functions = _get_trigger_functions(definition);
            const TriggerCalls& calls = _event_classes.trigger_calls(definition.type);
            // A function for which trigger_parameters gives null is bound without a check of its
            // arguments.
            for (const auto& [trigger_type, names] : definition.triggers)
                if (const auto* params = trigger_parameters(functions.at(trigger_type)))
                    check_trigger_arguments(calls, trigger_type, names, *params);
            event->set_trigger_functions(functions);
            BodypartNames bodypart_names(definition.bodypart_names_to_type.begin(),
                                         definition.bodypart_names_to_type.end());
            event->set_bodypart_names(bodypart_names);
            GestureEvents::check_required_triggers(*event, event_name);
        } catch (const Error& e) {
            // Told as the error of the event in events.json.
            e.rethrow_prefixed("events.json: event " + event_name + ":");
        }
        // A definition in gestures.json or a gesture already in the model is enough, so gestures
        // that entered the model another way can be watched too.
        for (const auto& gesture : event->get_all_used_gestures()) {
            // A gesture nobody defines would only fail much later, when the event goes.
            if (!_gesture_loader.defines(gesture) && !model.gesture_to_module().count(gesture))
                throw RuntimeError("The gesture " + gesture + " used by the event " + event_name +
                                   " is not defined in gestures.json");
            // The set merges duplicates: a gesture used by two events is asked for once.
            gesture_names.insert(gesture);
        }
        events[event_name] = std::move(event);
    }
    return events;
}

void EventMapper::switch_events_in_model(Model& model, const NameSet& event_names_to_remove,
                                         const NameSet& event_names_to_add) {
    NameSet gesture_names;
    // Stands before the try on purpose. If building fails, neither the model nor _left_out has
    // changed, so there is nothing to restore.
    EventMap events_to_add = _build_events(model, event_names_to_add, gesture_names);
    const NameSet left_out_before = _left_out;
    // Declared outside the try so the handler can see it. It stays empty until the gestures are
    // loaded, so a failure in loading makes _restore rebuild nothing.
    NameSet removed;
    try {
        // The table of unavailable gestures is read below, after this call has tried to load them.
        _gesture_loader.add_gestures_to_model(model, gesture_names);
        // An event whose gestures could not be had (speech without a microphone or a model)
        // stays out of the model: it could never act, and every other event goes on.
        std::set<std::string> reasons;
        for (auto it = events_to_add.begin(); it != events_to_add.end();) {
            bool usable = true;
            // One unavailable gesture is enough to leave the event out. The loop still runs to the
            // end to collect each reason, and the set of reasons lets two events that fail for the
            // same cause produce one report.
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
            // Remembered so that a later switch does not ask the model to remove an event it never
            // received.
            _left_out.insert(it->first);
            it = events_to_add.erase(it);
        }
        for (const auto& reason : reasons) report_speech_unavailable(_event_handlers.view(), reason);
        // erase returns 1 for an event that was left out, which is then simply forgotten. With
        // "say" left out earlier, removing "say" and "walk" passes only "walk" to the model.
        for (const auto& name : event_names_to_remove)
            if (!_left_out.erase(name)) removed.insert(name);
        model.switch_events(removed, events_to_add);
    } catch (...) {
        _left_out = left_out_before;
        // Copied before _restore, which loads gestures through the same loader and could change
        // the list while it is being used.
        const std::vector<std::string> new_gestures = _gesture_loader.last_added;
        _restore(model, removed, events_to_add, new_gestures);
        throw;
    }
}

// The order matters: the refused events go first, then the old ones return, and gestures are
// cleaned up last, when the events left in the model show which are still needed. Each item has
// its own try, so one std::exception is reported and the rest is still undone, and the caller can
// rethrow the error that began it.
void EventMapper::_restore(Model& model, const NameSet& removed, const EventMap& added,
                           const std::vector<std::string>& new_gestures) {
    auto report = [](const std::string& what, const std::exception& e) {
        std::cerr << ("velquin: " + what + ": " + e.what() + "\n");
    };
    for (const auto& [name, event] : added) {
        auto live = model.events().find(name);
        // Compares the event objects and not just the names: a running event with the same name as
        // a refused one is a different object and must stay.
        if (live == model.events().end() || live->second != event) continue;
        try {
            model.switch_events({name}, {});
        } catch (const std::exception& e) {
            report("the event " + name + " of the refused mode could not be removed", e);
        }
    }
    // The running mode's events that went are built anew, as at any switch back to them.
    for (const auto& name : removed) {
        // Still in the model, so the switch failed before taking it out. Rebuilding it would
        // replace a live event.
        if (model.events().count(name)) continue;
        try {
            NameSet gestures;
            EventMap rebuilt = _build_events(model, {name}, gestures);
            // Loaded again because a gesture may have left the model along with the event that
            // used it.
            _gesture_loader.add_gestures_to_model(model, gestures);
            model.switch_events({}, rebuilt);
        } catch (const std::exception& e) {
            report("the event " + name + " of the running mode could not be restored", e);
        }
    }
    // Gestures defined for the refused events alone go with them, and so do their modules.
    for (const auto& gesture : new_gestures) {
        // Already gone, perhaps with the event that used it, so there is nothing to remove.
        if (!model.gesture_to_module().count(gesture)) continue;
        auto users = model.gesture_to_events().find(gesture);
        // Some event still watches it, possibly one just rebuilt, so it stays although the failed
        // switch brought it in.
        if (users != model.gesture_to_events().end() && !users->second.empty()) continue;
        try {
            model.remove_gesture(gesture);
        } catch (const std::exception& e) {
            report("the gesture " + gesture + " of the refused mode could not be removed", e);
        }
    }
}

}  // namespace velquin
