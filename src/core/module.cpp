/*
 * Looks up a module kind's settings along its chain of base kinds and runs a module's share of
 * each frame. In a frame the detector fills the raw data, each tracker reports which primitives
 * changed, and only factories that need one of those are asked for a gesture. Adding and removing
 * gestures keeps the index from primitive to factories in step with the set of used primitives
 * handed to the trackers. That index also decides whether the module stays active.
 */
#include "core/module.hpp"

#include "core/errors.hpp"

namespace velquin {

void LandmarkDetector::get_raw_data(RawData&, const cv::Mat&) { throw NotImplementedError(); }

LandmarkDetectorClass abstract_landmark_detector_class() {
    // Asking for this class is harmless; the error comes when a module calls it to make its
    // detector.
    return []() -> std::unique_ptr<LandmarkDetector> { throw NotImplementedError(); };
}

ModuleKind::ModuleKind(std::string name_, ModuleKind* base_)
    : name(std::move(name_)), base(base_) {}

namespace {

// The nearest kind in the chain (this one first) whose member `own` is set.
template <class Member>
const ModuleKind* nearest(const ModuleKind* kind, Member own) {
    for (; kind; kind = kind->base) {
        // Tests whether a member is set, not what it holds: a kind whose own pre-initialized flag
        // holds false ends the search there, even if its base holds true.
        if (static_cast<bool>(kind->*own)) return kind;
    }
    return nullptr;
}

}  // namespace

const PositionClass& ModuleKind::_position_class() const {
    // Static because the method returns a reference, which must stay valid after the call when no
    // kind in the chain sets its own.
    static const PositionClass abstract = abstract_position_class();
    const ModuleKind* k = nearest(this, &ModuleKind::own_position_class);
    return k ? k->own_position_class : abstract;
}

const GestureClass& ModuleKind::_gesture_class() const {
    static const GestureClass plain = base_gesture_class();
    const ModuleKind* k = nearest(this, &ModuleKind::own_gesture_class);
    return k ? k->own_gesture_class : plain;
}

const LandmarkDetectorClass& ModuleKind::_landmark_detector_class() const {
    static const LandmarkDetectorClass abstract = abstract_landmark_detector_class();
    const ModuleKind* k = nearest(this, &ModuleKind::own_landmark_detector_class);
    return k ? k->own_landmark_detector_class : abstract;
}

const NameSet& ModuleKind::_tracker_names() const {
    static const NameSet none;
    const ModuleKind* k = nearest(this, &ModuleKind::own_tracker_names);
    return k ? *k->own_tracker_names : none;
}

bool ModuleKind::_pre_initialized() const {
    const ModuleKind* k = nearest(this, &ModuleKind::own_pre_initialized);
    return k ? *k->own_pre_initialized : false;
}

void ModuleKind::pre_initialize() {
    // The flag is inherited: once a base kind is initialized, a derived kind without a flag of its
    // own counts as done too. It is set after the hook, so a hook that throws runs again next
    // time.
    if (_pre_initialized()) return;
    _do_pre_initialization();
    own_pre_initialized = true;
}

void ModuleKind::_do_pre_initialization() {
    const ModuleKind* k = nearest(this, &ModuleKind::own_do_pre_initialization);
    // A hook found on a base still receives this kind, so what it sets lands here and not on the
    // base.
    if (k) k->own_do_pre_initialization(*this);
}

void ModuleKind::calibrate(const Value& params) {
    const ModuleKind* k = nearest(this, &ModuleKind::own_calibrate);
    if (k) k->own_calibrate(*this, params);
}

ModulePtr ModuleKind::operator()() {
    const ModuleKind* k = nearest(this, &ModuleKind::own_instantiate);
    // A base kind's factory would make an instance of the base; only this kind's own one counts.
    if (k == this) return own_instantiate(*this);
    return std::make_shared<Module>(*this);
}

ModuleKind& Module::kind() {
    static ModuleKind module_kind("Module");
    return module_kind;
}

Module::Module() : Module(kind()) {}

Module::Module(ModuleKind& kind) : _kind(&kind) {
    // Must come first, since the hook can change the kind's settings that the lines below read.
    kind.pre_initialize();
    for (const auto& tracker_name : kind._tracker_names()) {
        _position_trackers.emplace(tracker_name,
                                   std::make_shared<PositionTracker>(tracker_name,
                                                                     kind._position_class()));
    }
    _landmark_detector = kind._landmark_detector_class()();
    // Until the first add_gesture, frames return early without running the detector.
    _active = false;
}

GestureSet Module::update_and_get_activated_gestures(RawData& frame_data, const cv::Mat& image) {
    if (!_active) return {};
    _landmark_detector->get_raw_data(frame_data, image);
    return _update_trackers_and_factories(frame_data);
}

GestureSet Module::_update_trackers_and_factories(RawData& raw_data) {
    GestureSet result;
    for (const auto& [name, tracker] : _position_trackers) {
        NameSet changed = tracker->update(raw_data, _used_primitives);
        // The factories come as a set, so one that needs two changed primitives is tried once per
        // tracker, not twice. Two trackers that both match give two separate gestures.
        for (const auto& factory : _get_factories_to_update(changed)) {
            if (GesturePtr gesture = factory->update(tracker)) result.insert(std::move(gesture));
        }
    }
    return result;
}

GestureFactorySet Module::_get_factories_to_update(const NameSet& changed_primitives) const {
    GestureFactorySet factories;
    for (const auto& primitive_name : changed_primitives) {
        auto it = _primitive_to_gesture_factories.find(primitive_name);
        if (it != _primitive_to_gesture_factories.end()) {
            factories.insert(it->second.begin(), it->second.end());
        }
    }
    return factories;
}

void Module::add_gesture(const std::string& gesture_name, PrimitiveSet primitives) {
    _active = true;
    // Collected now because the primitives are moved into the factory below.
    NameSet names;
    for (const auto& p : primitives) names.insert(p.name);
    auto factory =
        std::make_shared<GestureFactory>(gesture_name, _kind->_gesture_class(), std::move(primitives));
    _gesture_name_to_factory[gesture_name] = factory;
    // A gesture without primitives enters no index entry, so no change ever leads to its factory.
    for (const auto& name : names) _primitive_to_gesture_factories[name].insert(factory);
    // A new set replaces the old one instead of changing it, so a holder of the earlier pointer
    // keeps a stable snapshot.
    _used_primitives = std::make_shared<const NameSet>(get_currently_used_primitives());
}

void Module::remove_gesture(const std::string& gesture_name) {
    auto found = _gesture_name_to_factory.find(gesture_name);
    if (found == _gesture_name_to_factory.end()) throw KeyError(gesture_name);
    GestureFactoryPtr factory = found->second;
    _gesture_name_to_factory.erase(found);
    for (auto it = _primitive_to_gesture_factories.begin();
         it != _primitive_to_gesture_factories.end();) {
        // Only a set that just lost this factory and is now empty is dropped, so each key left in
        // the index is still needed by some factory.
        if (it->second.erase(factory) && it->second.empty()) {
            it = _primitive_to_gesture_factories.erase(it);
        } else {
            ++it;
        }
    }
    _used_primitives = std::make_shared<const NameSet>(get_currently_used_primitives());
    // No gesture can start without an index entry, so the trackers are reset and the detector
    // rests until the next add_gesture.
    if (_primitive_to_gesture_factories.empty()) {
        reset();
        _active = false;
    }
}

NameSet Module::get_currently_used_primitives() const {
    NameSet used;
    for (const auto& entry : _primitive_to_gesture_factories) used.insert(used.end(), entry.first);
    return used;
}

void Module::reset() {
    for (const auto& entry : _position_trackers) entry.second->reset();
}

}  // namespace velquin
