#pragma once
// Everything the gesture engine core offers, in one include.
#include "core/raw_data.hpp"
#include "core/module.hpp"
#include "core/position.hpp"
#include "core/position_tracker.hpp"
#include "core/gesture_factory.hpp"
#include "core/gesture.hpp"
#include "core/gesture_event.hpp"
#include "core/model.hpp"
#include "core/package_root.hpp"
