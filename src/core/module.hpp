#pragma once
// The base of every tracking modality: detector -> trackers -> gesture factories.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "core/gesture.hpp"
#include "core/gesture_factory.hpp"
#include "core/position.hpp"
#include "core/position_tracker.hpp"
#include "core/primitive.hpp"
#include "core/raw_data.hpp"
#include "core/value.hpp"

namespace velquin {

// Interface for each modules landmark detector. A concrete detector has its own no-argument
// constructor; get_raw_data adds what it finds in the frame (8-bit BGR) to raw_data.
class LandmarkDetector {
public:
    virtual ~LandmarkDetector() = default;
    virtual void get_raw_data(RawData& raw_data, const cv::Mat& image);

protected:
    LandmarkDetector() = default;
};

// A detector class as a value: constructs a detector with no arguments.
using LandmarkDetectorClass = std::function<std::unique_ptr<LandmarkDetector>()>;

template <class D>
LandmarkDetectorClass landmark_detector_class() {
    return []() -> std::unique_ptr<LandmarkDetector> { return std::make_unique<D>(); };
}

// The interface as a class value: constructing it fails with NotImplementedError.
LandmarkDetectorClass abstract_landmark_detector_class();

class Module;
using ModulePtr = std::shared_ptr<Module>;

// A module kind as a value: its class attributes, its class-level operations and how to make an
// instance. An attribute or hook left empty is looked up on the base kind (the nearest one that
// sets it). Kinds live in function-local statics behind an accessor (Module::kind(),
// HandModule::kind(), ...), so they exist before first use whatever the order of start-up:
//
//   ModuleKind& SpeechModule::kind() {
//       static ModuleKind k = [] {
//           ModuleKind k("SpeechModule", &Module::kind());
//           k.own_position_class = position_class<SpeechPosition>();
//           k.own_gesture_class = gesture_class<SpeechGesture>();
//           k.own_landmark_detector_class = landmark_detector_class<SpeechLandmarkDetector>();
//           k.own_tracker_names = NameSet{"speech"};
//           k.own_instantiate = module_instance<SpeechModule>();  // it overrides reset
//           return k;
//       }();
//       return k;
//   }
//   SpeechModule::SpeechModule() : Module(kind()) {}
class ModuleKind {
public:
    // Class-level hooks receive the kind they were invoked for.
    using Hook = std::function<void(ModuleKind& cls)>;
    using CalibrateHook = std::function<void(ModuleKind& cls, const Value& params)>;
    using Instantiate = std::function<ModulePtr(ModuleKind& cls)>;

    explicit ModuleKind(std::string name, ModuleKind* base = nullptr);

    // What this kind sets itself; empty means "as the base".
    std::string name;
    ModuleKind* base;
    PositionClass own_position_class;
    GestureClass own_gesture_class;
    LandmarkDetectorClass own_landmark_detector_class;
    std::optional<NameSet> own_tracker_names;
    Hook own_do_pre_initialization;
    CalibrateHook own_calibrate;
    // Makes an instance of this kind; when no kind in the chain sets it, a plain Module of this
    // kind is made (enough for a kind that overrides no instance operation).
    Instantiate own_instantiate;
    // Only pre_initialize writes it, on the kind it ran for.
    std::optional<bool> own_pre_initialized;

    // Class attributes, looked up through the bases.
    const PositionClass& _position_class() const;
    const GestureClass& _gesture_class() const;
    const LandmarkDetectorClass& _landmark_detector_class() const;
    const NameSet& _tracker_names() const;
    bool _pre_initialized() const;

    // Class-level operations.
    void pre_initialize();
    void _do_pre_initialization();
    void calibrate(const Value& params = nullptr);

    // A new instance, constructed without arguments.
    ModulePtr operator()();
};

// The instance factory of a module class M with a no-argument constructor.
template <class M>
ModuleKind::Instantiate module_instance() {
    return [](ModuleKind&) -> ModulePtr { return std::make_shared<M>(); };
}

class Module {
public:
    // The kind of Module itself: abstract position class, plain Gesture, the detector interface,
    // no trackers. Constructing a plain Module therefore fails with NotImplementedError.
    static ModuleKind& kind();

    Module();
    // For derived classes and kinds without a class of their own: the instance is of `kind`.
    explicit Module(ModuleKind& kind);
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The gestures that begin in this frame; an inactive module returns none and detects nothing.
    GestureSet update_and_get_activated_gestures(RawData& frame_data, const cv::Mat& image);
    void add_gesture(const std::string& gesture_name, PrimitiveSet primitives);
    // KeyError carrying the name when the module does not hold it.
    void remove_gesture(const std::string& gesture_name);
    // A new set of every primitive name in use.
    NameSet get_currently_used_primitives() const;
    // Resets every tracker; an override must still do that.
    virtual void reset();

    // The class of this instance (an instance stands for its class in class-level operations).
    ModuleKind& module_kind() const { return *_kind; }
    bool is_active() const { return _active; }
    const std::map<std::string, TrackerPtr>& get_position_trackers() const {
        return _position_trackers;
    }
    LandmarkDetector& get_landmark_detector() const { return *_landmark_detector; }

    GestureSet _update_trackers_and_factories(RawData& raw_data);
    GestureFactorySet _get_factories_to_update(const NameSet& changed_primitives) const;

protected:
    ModuleKind* _kind;
    std::map<std::string, GestureFactorySet> _primitive_to_gesture_factories;
    std::map<std::string, GestureFactoryPtr> _gesture_name_to_factory;
    std::map<std::string, TrackerPtr> _position_trackers;
    std::unique_ptr<LandmarkDetector> _landmark_detector;
    bool _active = false;
    // The primitive index's names as one set, made again whenever the index changes: every
    // tracker takes it in every frame, shared, where a set built anew would cost its nodes.
    std::shared_ptr<const NameSet> _used_primitives = std::make_shared<const NameSet>();
};

}  // namespace velquin
