#pragma once
// The gesture engine's centre: modules, gesture definitions, events, and one call per frame.
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "core/gesture.hpp"
#include "core/gesture_event.hpp"
#include "core/module.hpp"
#include "core/primitive.hpp"
#include "core/raw_data.hpp"
#include "core/worker.hpp"

namespace velquin {

// module name -> module, in insertion order (the order frames visit the modules).
using ModuleMap = nlohmann::ordered_map<std::string, ModulePtr>;
// event name -> event; added in the map's order.
using EventMap = std::map<std::string, EventPtr>;

// gesture name -> the events that use it, in first-use order.
using GestureToEvents = nlohmann::ordered_map<std::string, EventSet>;

// Live, read-only view of the model's module names.
class ModuleNamesView {
public:
    explicit ModuleNamesView(const ModuleMap& modules) : modules_(&modules) {}
    bool contains(const std::string& module_name) const {
        return modules_->find(module_name) != modules_->end();
    }
    std::size_t size() const { return modules_->size(); }
    bool empty() const { return modules_->empty(); }
    std::vector<std::string> to_vector() const;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using reference = const std::string&;
        using pointer = const std::string*;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(ModuleMap::const_iterator it) : it_(it) {}
        const std::string& operator*() const { return it_->first; }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const iterator& o) const { return it_ == o.it_; }

    private:
        ModuleMap::const_iterator it_;
    };
    iterator begin() const { return iterator(modules_->begin()); }
    iterator end() const { return iterator(modules_->end()); }

private:
    const ModuleMap* modules_;
};

// Changed only between frames, on the frame-driving thread; takes no lock. Each module has a
// worker thread of its own from the moment it is added until it is dropped or the model goes.
class Model {
public:
    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void add_module(const std::string& module_name, ModulePtr module);
    ModuleNamesView get_module_names() const { return ModuleNamesView(_modules); }
    void add_gesture(const std::string& module_name, const std::string& gesture_name,
                     PrimitiveSet primitives);
    void remove_gesture(const std::string& gesture_name);
    void switch_events(const NameSet& events_to_remove, const EventMap& events_to_add);

    // One frame (8-bit BGR): module step, gesture step, event step. With one module it runs on
    // this thread with the frame itself; with several, each on its worker with its own copy.
    // Returns the frame's landmarks.
    RawData process_frame(const cv::Mat& frame);

    // Read access to the state, for callers that inspect the model.
    const GestureToEvents& gesture_to_events() const { return _gesture_to_events; }
    const std::map<std::string, std::string>& gesture_to_module() const { return _gesture_to_module; }
    const GestureSet& active_gestures() const { return _active_gestures; }
    const EventSet& active_events() const { return _active_events; }
    const EventMap& events() const { return _events; }
    const ModuleMap& modules() const { return _modules; }
    // The worker thread of a module, or a default id when the model lacks the name.
    std::thread::id worker_id(const std::string& module_name) const;

    void _update_event_state(const EventPtr& event);

private:
    // What one module's worker works on; the calling thread leaves it alone while it runs.
    struct ModuleWorker {
        ModuleWorker(const std::string& name, ModulePtr module);
        ModulePtr module;
        cv::Mat frame;
        RawData frame_data;
        GestureSet new_gestures;
        std::exception_ptr refusal;
        Worker thread;
    };

    void _add_event(const std::string& event_name, const EventPtr& event);
    void _remove_event(const std::string& event_name);

    void _update_modules(RawData& frame_data, const cv::Mat& frame);
    void _thread_updating_modules(GestureSet& new_gestures, RawData& frame_data,
                                  const cv::Mat& frame);
    static void _update_module(Module& module, GestureSet& new_gestures,
                               RawData& module_frame_data, const cv::Mat& frame);
    void _activate_gesture(const GesturePtr& gesture);
    void _update_active_gestures();
    void _deactivate_gesture(const GesturePtr& gesture);
    void _update_active_events();

    // Insertion-ordered: the sweep of switch_events visits gesture names in first-use order.
    GestureToEvents _gesture_to_events;
    std::map<std::string, std::string> _gesture_to_module;
    GestureSet _active_gestures;
    EventSet _active_events;
    EventMap _events;
    ModuleMap _modules;
    // One per module of _modules, under the same name; they go before the modules do.
    std::map<std::string, std::unique_ptr<ModuleWorker>> _workers;
    // The workers started in this frame; kept, with its room, from frame to frame.
    std::vector<ModuleWorker*> _started;
};

}  // namespace velquin
