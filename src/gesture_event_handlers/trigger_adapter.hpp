#pragma once
// Turns the positional Values an event passes to a trigger function into the typed parameters of
// a handler operation. Optional parameters take their default when the caller leaves them out; a
// wrong count or a value of the wrong kind is a TypeError that names the operation and parameter.
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/gesture_event.hpp"
#include "core/value.hpp"

namespace velquin {

// A pair of numbers, such as a camera point (x, y).
using Point2 = std::array<double, 2>;

struct Param {
    std::string name;
    std::optional<Value> default_value;  // set for optional parameters
};

inline Param required(std::string name) { return Param{std::move(name), std::nullopt}; }
inline Param optional(std::string name, Value default_value = nullptr) {
    return Param{std::move(name), std::move(default_value)};
}

namespace trigger_args {

[[noreturn]] inline void wrong_kind(const std::string& operation, const std::string& param,
                                    const char* kind, const Value& got) {
    throw TypeError({operation + "():", "argument '" + param + "' must be " + kind + ", got " + got.dump()});
}

template <class T>
struct Convert;

template <>
struct Convert<double> {
    static double from(const Value& v, const std::string& op, const std::string& p) {
        if (!v.is_number()) wrong_kind(op, p, "a number", v);
        return v.get<double>();
    }
};

template <>
struct Convert<int> {
    static int from(const Value& v, const std::string& op, const std::string& p) {
        if (v.is_number_integer()) {
            auto n = v.get<long long>();
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                return static_cast<int>(n);
        } else if (v.is_number_float()) {
            double d = v.get<double>();
            if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 2147483647.0)
                return static_cast<int>(d);
        }
        wrong_kind(op, p, "a whole number", v);
    }
};

template <>
struct Convert<bool> {
    static bool from(const Value& v, const std::string& op, const std::string& p) {
        if (!v.is_boolean()) wrong_kind(op, p, "true or false", v);
        return v.get<bool>();
    }
};

template <>
struct Convert<std::string> {
    static std::string from(const Value& v, const std::string& op, const std::string& p) {
        if (!v.is_string()) wrong_kind(op, p, "a text", v);
        return v.get<std::string>();
    }
};

template <>
struct Convert<Value> {
    static Value from(const Value& v, const std::string&, const std::string&) { return v; }
};

template <>
struct Convert<Point2> {
    static Point2 from(const Value& v, const std::string& op, const std::string& p) {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            wrong_kind(op, p, "a pair of numbers", v);
        return Point2{v[0].get<double>(), v[1].get<double>()};
    }
};

// A list, each element converted in turn.
template <class T>
struct Convert<std::vector<T>> {
    static std::vector<T> from(const Value& v, const std::string& op, const std::string& p) {
        if (!v.is_array()) wrong_kind(op, p, "a list", v);
        std::vector<T> out;
        for (const auto& element : v) out.push_back(Convert<T>::from(element, op, p));
        return out;
    }
};

template <class T>
struct Convert<std::optional<T>> {
    static std::optional<T> from(const Value& v, const std::string& op, const std::string& p) {
        if (v.is_null()) return std::nullopt;
        return Convert<T>::from(v, op, p);
    }
};

inline std::string count_text(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " argument" : " arguments");
}

inline std::size_t required_count(const std::vector<Param>& params) {
    std::size_t min = 0;
    while (min < params.size() && !params[min].default_value) ++min;
    return min;
}

// "2 arguments", "1 to 2 arguments": what an operation with these parameters takes.
inline std::string accepted_counts(const std::vector<Param>& params) {
    const std::size_t min = required_count(params);
    return min == params.size() ? count_text(min) : std::to_string(min) + " to " + count_text(params.size());
}

// Fills in defaults and checks the count; returns one Value per parameter.
inline std::vector<Value> complete(const std::string& operation, const std::vector<Param>& params,
                                   const std::vector<Value>& given) {
    if (given.size() < required_count(params) || given.size() > params.size())
        throw TypeError({operation + "()", "takes " + accepted_counts(params) + ", " + std::to_string(given.size()) + " given"});
    std::vector<Value> all(given);
    for (std::size_t i = given.size(); i < params.size(); ++i) all.push_back(*params[i].default_value);
    return all;
}

template <class... Args, std::size_t... I>
std::tuple<std::decay_t<Args>...> convert_all(const std::string& operation,
                                              const std::vector<Param>& params,
                                              const std::vector<Value>& values,
                                              std::index_sequence<I...>) {
    return std::tuple<std::decay_t<Args>...>{
        Convert<std::decay_t<Args>>::from(values[I], operation, params[I].name)...};
}

}  // namespace trigger_args

// What make_trigger stores in a trigger function: the operation's parameters stay readable, so
// a mode can check the arguments its events pass before anything is called.
struct AdaptedTrigger {
    std::string operation;
    std::vector<Param> params;
    std::function<void(const std::vector<Value>&)> call;
    void operator()(const std::vector<Value>& given) const { call(given); }
};

// The parameters of a trigger function made by make_trigger; null for any other callable.
inline const std::vector<Param>* trigger_parameters(const TriggerFunction& fn) {
    const AdaptedTrigger* adapted = fn.target<AdaptedTrigger>();
    return adapted ? &adapted->params : nullptr;
}

// Whether an operation with these parameters can be called with `count` positional values.
inline bool accepts_count(const std::vector<Param>& params, std::size_t count) {
    return count >= trigger_args::required_count(params) && count <= params.size();
}

// Wraps a typed callable as a trigger function. `params` names each parameter in order; the
// optional ones (with a default) must come last.
template <class... Args>
TriggerFunction make_trigger(std::string operation, std::vector<Param> params,
                             std::function<void(Args...)> fn) {
    if (params.size() != sizeof...(Args))
        throw std::logic_error("make_trigger: parameter list of " + operation +
                               " does not match its operation");
    auto call = [operation, params, fn = std::move(fn)](const std::vector<Value>& given) {
        // With every value given there is nothing to complete, and so no copy to make (a trigger
        // called every frame then takes nothing from the heap).
        const auto run = [&](const std::vector<Value>& values) {
            std::apply(fn, trigger_args::convert_all<Args...>(operation, params, values,
                                                             std::index_sequence_for<Args...>{}));
        };
        if (given.size() == params.size())
            run(given);
        else
            run(trigger_args::complete(operation, params, given));
    };
    return AdaptedTrigger{std::move(operation), std::move(params), std::move(call)};
}

// Binds an operation of a shared handler object; the trigger function shares the object.
template <class Obj, class Class, class... Args>
TriggerFunction bind_operation(std::shared_ptr<Obj> obj, void (Class::*method)(Args...),
                               std::string operation, std::vector<Param> params = {}) {
    static_assert(std::is_base_of_v<Class, Obj>);
    std::function<void(Args...)> fn = [obj = std::move(obj), method](Args... a) {
        ((*obj).*method)(std::forward<Args>(a)...);
    };
    return make_trigger<Args...>(std::move(operation), std::move(params), std::move(fn));
}

}  // namespace velquin
