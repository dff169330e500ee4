#include "tools/config_reader.hpp"

#include "core/errors.hpp"
#include "core/whole_number.hpp"
#include "tools/config.hpp"

namespace velquin {

namespace {

const std::string kFile = "config.json";

[[noreturn]] void wrong(const std::string& path, const std::string& kind, const Value& v) {
    throw TypeError(kFile + ": " + path + " must be " + kind + ", not " + v.dump());
}

// `culprit` is the number that is no whole number in range: `v` itself or one of its elements.
[[noreturn]] void not_whole(const std::string& path, const std::string& kind, const Value& v, const Value& culprit) {
    const std::string message = kFile + ": " + path + " must be " + kind + ", not " + v.dump();
    if (culprit.is_number_integer()) throw ValueError(message);  // the right kind, out of range
    throw TypeError(message);
}

}  // namespace

Value ConfigReader::value(const std::string& path) const {
    if (!source_) throw RuntimeError(kFile + ": no configuration to read " + path + " from");
    try {
        return source_(path);
    } catch (const KeyError&) {
        throw KeyError(kFile + ": " + path + " is missing");
    }
}

int ConfigReader::integer(const std::string& path, int min, int max) const {
    const Value v = value(path);
    auto n = whole_number(v, min, max);
    if (!n) not_whole(path, whole_number_words(min, max), v, v);
    return static_cast<int>(*n);
}

std::optional<int> ConfigReader::optional_integer(const std::string& path, int min, int max) const {
    const Value v = value(path);
    if (v.is_null()) return std::nullopt;
    auto n = whole_number(v, min, max);
    if (!n) not_whole(path, "null or " + whole_number_words(min, max), v, v);
    return static_cast<int>(*n);
}

double ConfigReader::number(const std::string& path) const {
    const Value v = value(path);
    if (!v.is_number()) wrong(path, "a number", v);
    return v.get<double>();
}

bool ConfigReader::boolean(const std::string& path) const {
    const Value v = value(path);
    if (!v.is_boolean()) wrong(path, "true or false", v);
    return v.get<bool>();
}

std::string ConfigReader::text(const std::string& path) const {
    const Value v = value(path);
    if (!v.is_string()) wrong(path, "a text", v);
    return v.get<std::string>();
}

std::vector<double> ConfigReader::numbers(const std::string& path) const {
    const Value v = value(path);
    if (!v.is_array()) wrong(path, "a list of numbers", v);
    std::vector<double> out;
    for (const auto& e : v) {
        if (!e.is_number()) wrong(path, "a list of numbers", v);
        out.push_back(e.get<double>());
    }
    return out;
}

std::vector<int> ConfigReader::integers(const std::string& path, int min, int max) const {
    const Value v = value(path);
    const std::string kind = "a list of whole numbers from " + std::to_string(min) + " to " + std::to_string(max);
    if (!v.is_array()) wrong(path, kind, v);
    std::vector<int> out;
    for (const auto& e : v) {
        auto n = whole_number(e, min, max);
        if (!n) not_whole(path, kind, v, e);
        out.push_back(static_cast<int>(*n));
    }
    return out;
}

std::vector<std::string> ConfigReader::texts(const std::string& path) const {
    const Value v = value(path);
    if (!v.is_array()) wrong(path, "a list of texts", v);
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string()) wrong(path, "a list of texts", v);
        out.push_back(e.get<std::string>());
    }
    return out;
}

const ConfigReader& shared_config() {
    static const ConfigReader reader([](const std::string& path) { return Config::instance().get_data(path); });
    return reader;
}

ConfigReader document_config_reader(Value document) {
    return [document = std::move(document)](const std::string& path) -> Value {
        const Value* node = &document;
        std::size_t start = 0;
        while (true) {
            std::size_t slash = path.find('/', start);
            std::string key = path.substr(start, slash == std::string::npos ? slash : slash - start);
            if (!node->is_object() || !node->contains(key)) throw KeyError("JSON path does not exist");
            node = &(*node)[key];
            if (slash == std::string::npos) return *node;
            start = slash + 1;
        }
    };
}

}  // namespace velquin
