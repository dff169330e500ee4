/*
 * Drives one frame through modules, gestures and events, and keeps the maps that tie them
 * together. Modules yield new gestures, which are activated and announced to the events that list
 * their name; then active gestures are tested again, and last the active events are updated. With
 * several modules the first step runs on their workers, but the results are merged and the events
 * notified on the calling thread after all workers have finished. Definitions live as long as an
 * event uses them: switch_events removes gestures left without users, and a module goes with its
 * last used primitive.
 */
#include "core/model.hpp"

#include <iostream>
#include <utility>

#include "core/errors.hpp"

namespace velquin {

std::vector<std::string> ModuleNamesView::to_vector() const {
    return std::vector<std::string>(begin(), end());
}

namespace {

// A full copy of the frame, into the buffer of the last one unless something still holds that.
void copy_frame(const cv::Mat& frame, cv::Mat& copy) {
    // A count above 1 means another cv::Mat shares the buffer. Releasing drops only this
    // reference, so copyTo allocates anew instead of writing over pixels someone still holds;
    // otherwise it reuses the buffer if size and type match.
    if (copy.u != nullptr && copy.u->refcount > 1) copy.release();
    frame.copyTo(copy);
}

}  // namespace

// The thread is the last member of the struct, so the fields its task uses are built before it and
// destroyed after it.
Model::ModuleWorker::ModuleWorker(const std::string& name, ModulePtr module_)
    : module(std::move(module_)), thread(name + " module", [this, name] {
          // An error ends this module's part of the frame only; it is reported here. A thread
          // the system refused ends the program, from the frame's own thread.
          try {
              _update_module(*module, new_gestures, frame_data, frame);
          } catch (const ThreadRefusal&) {
              // Kept for the calling thread, which rethrows it once all started workers are done.
              refusal = std::current_exception();
          } catch (const std::exception& e) {
              // Landmarks written before the error are still merged into the frame, but no
              // gestures are, since those are inserted only after the module returns.
              std::cerr << ("Tracking module \"" + name + "\" failed in this frame: " + e.what() + "\n");
          } catch (...) {
              std::cerr << ("Tracking module \"" + name + "\" failed in this frame with an unknown error\n");
          }
      }) {}

void Model::add_module(const std::string& module_name, ModulePtr module) {
    // Built before either map changes, so a failure here leaves the model as it was.
    auto worker = std::make_unique<ModuleWorker>(module_name, module);
    _modules[module_name] = std::move(module);
    // A replaced module's worker ends here.
    _workers[module_name] = std::move(worker);
}

std::thread::id Model::worker_id(const std::string& module_name) const {
    auto worker = _workers.find(module_name);
    return worker == _workers.end() ? std::thread::id() : worker->second->thread.id();
}

void Model::add_gesture(const std::string& module_name, const std::string& gesture_name,
                        PrimitiveSet primitives) {
    auto module = _modules.find(module_name);
    if (module == _modules.end()) {
        throw RuntimeError({module_name, " module not found. Attempt to add a gesture ",
                            gesture_name, " to invalid module"});
    }
    // The first definition of a name wins across the whole model.
    if (_gesture_to_module.count(gesture_name)) return;
    // The owner is recorded only after the module has accepted the definition.
    module->second->add_gesture(gesture_name, std::move(primitives));
    _gesture_to_module[gesture_name] = module_name;
}

void Model::remove_gesture(const std::string& gesture_name) {
    auto owner = _gesture_to_module.find(gesture_name);
    if (owner == _gesture_to_module.end()) {
        throw RuntimeError("Attempt to remove a gesture that has not been added to the Module: " +
                           gesture_name);
    }
    // The module is gone only when its remaining gestures all had empty primitive sets; the
    // definition then has nothing left to remove it from.
    auto module = _modules.find(owner->second);
    if (module != _modules.end()) {
        module->second->remove_gesture(gesture_name);
        if (module->second->get_currently_used_primitives().empty()) {
            // The worker goes first because its key is read through the iterator that the next
            // line invalidates.
            _workers.erase(module->first);
            _modules.erase(module);
        }
    }
    _gesture_to_module.erase(owner);
    _gesture_to_events.erase(gesture_name);
}

void Model::switch_events(const NameSet& events_to_remove, const EventMap& events_to_add) {
    // Removing first lets one call replace an event under the same name, which _add_event would
    // otherwise refuse.
    for (const auto& name : events_to_remove) _remove_event(name);
    for (const auto& [name, event] : events_to_add) {
        event->set_up();
        _add_event(name, event);
    }
    // The names are copied because remove_gesture erases from the map being swept. The sweep comes
    // after the additions: a gesture used by a removed event and by an added one has an empty set
    // in between, but a user again by now, so it stays.
    std::vector<std::string> gesture_names;
    gesture_names.reserve(_gesture_to_events.size());
    for (const auto& entry : _gesture_to_events) gesture_names.push_back(entry.first);
    for (const auto& name : gesture_names) {
        auto entry = _gesture_to_events.find(name);
        if (entry != _gesture_to_events.end() && entry->second.empty()) remove_gesture(name);
    }
}

void Model::_add_event(const std::string& event_name, const EventPtr& event) {
    if (_events.find(event_name) != _events.end()) {
        throw RuntimeError(
            "attempt to add an event to the module that has already been added: " + event_name);
    }
    _events[event_name] = event;
    for (const auto& gesture_name : event->get_all_used_gestures()) {
        _gesture_to_events[gesture_name].insert(event);
    }
    // Gestures already active were announced before this event existed, so it is told of them now,
    // whatever their names; its state is read only afterwards.
    for (const auto& gesture : _active_gestures) event->notify_gesture_activated(gesture);
    _update_event_state(event);
}

void Model::_remove_event(const std::string& event_name) {
    auto found = _events.find(event_name);
    if (found == _events.end()) {
        throw RuntimeError(
            "attempt to remove an event to the module that has not been added: " + event_name);
    }
    // This copy keeps the event alive after its map entry is gone.
    EventPtr event = found->second;
    _events.erase(found);
    event->force_deactivate();
    _active_events.erase(event);
    for (const auto& gesture_name : event->get_all_used_gestures()) {
        auto entry = _gesture_to_events.find(gesture_name);
        // An emptied set stays in the map on purpose: that is how switch_events finds gestures
        // without users.
        if (entry != _gesture_to_events.end()) entry->second.erase(event);
    }
}

void Model::_update_event_state(const EventPtr& event) {
    if (event->get_state()) {
        _active_events.insert(event);
    } else {
        _active_events.erase(event);
    }
}

RawData Model::process_frame(const cv::Mat& frame) {
    RawData frame_data;
    // The order matters: a gesture created in this step is updated in the next one, so it stores
    // its first position in the frame that created it.
    _update_modules(frame_data, frame);
    _update_active_gestures();
    _update_active_events();
    return frame_data;
}

void Model::_update_modules(RawData& frame_data, const cv::Mat& frame) {
    GestureSet new_gestures;
    // Here an exception from the module reaches the caller, whereas a worker reports it and the
    // frame goes on. With no modules the other branch starts nothing.
    if (_modules.size() == 1) {
        _update_module(*_modules.begin()->second, new_gestures, frame_data, frame);
    } else {
        _thread_updating_modules(new_gestures, frame_data, frame);
    }
    for (const auto& gesture : new_gestures) _activate_gesture(gesture);
}

void Model::_update_module(Module& module, GestureSet& new_gestures, RawData& module_frame_data,
                           const cv::Mat& frame) {
    GestureSet created = module.update_and_get_activated_gestures(module_frame_data, frame);
    new_gestures.insert(created.begin(), created.end());
}

void Model::_thread_updating_modules(GestureSet& new_gestures, RawData& frame_data,
                                     const cv::Mat& frame) {
    std::vector<ModuleWorker*>& started = _started;
    started.clear();
    auto wait_all = [&started] {
        for (ModuleWorker* worker : started) worker->thread.wait();
    };
    try {
        for (const auto& entry : _modules) {
            ModuleWorker& worker = *_workers.at(entry.first);
            // The worker outlives the frame, so the previous results must be cleared before it
            // starts.
            worker.frame_data = RawData();
            worker.new_gestures.clear();
            copy_frame(frame, worker.frame);
            worker.thread.start();
            started.push_back(&worker);
        }
    } catch (...) {
        // Workers already started are still using their fields, so they must finish before the
        // exception leaves.
        wait_all();
        throw;
    }
    wait_all();
    // The exchange empties the slot, so the same refusal is not thrown again in a later frame.
    for (ModuleWorker* worker : started)
        if (worker->refusal) std::rethrow_exception(std::exchange(worker->refusal, nullptr));

    for (const ModuleWorker* worker : started) {
        new_gestures.insert(worker->new_gestures.begin(), worker->new_gestures.end());
    }
    // Merging follows the order in which the modules were added, not the order in which their
    // workers finished.
    for (const ModuleWorker* worker : started) frame_data.combine(worker->frame_data);
}

void Model::_activate_gesture(const GesturePtr& gesture) {
    _active_gestures.insert(gesture);
    auto entry = _gesture_to_events.find(gesture->get_name());
    if (entry == _gesture_to_events.end()) return;
    for (const auto& event : entry->second) {
        event->notify_gesture_activated(gesture);
        _update_event_state(event);
    }
}

void Model::_deactivate_gesture(const GesturePtr& gesture) {
    _active_gestures.erase(gesture);
    auto entry = _gesture_to_events.find(gesture->get_name());
    if (entry == _gesture_to_events.end()) return;
    for (const auto& event : entry->second) {
        event->notify_gesture_deactivated(gesture);
        _update_event_state(event);
    }
}

void Model::_update_active_gestures() {
    // Collected first, because _deactivate_gesture erases from the set this loop walks.
    std::vector<GesturePtr> gestures_to_deactivate;
    for (const auto& gesture : _active_gestures) {
        if (!gesture->update()) gestures_to_deactivate.push_back(gesture);
    }
    for (const auto& gesture : gestures_to_deactivate) _deactivate_gesture(gesture);
}

void Model::_update_active_events() {
    std::vector<EventPtr> events_to_deactivate;
    for (const auto& event : _active_events) {
        event->update();
        if (!event->get_state()) events_to_deactivate.push_back(event);
    }
    // The event leaves only the active set; it stays registered, and a later gesture notification
    // can make it active again.
    for (const auto& event : events_to_deactivate) _active_events.erase(event);
}

}  // namespace velquin
