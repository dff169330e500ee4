#include "tools/config_reader.hpp"

#include "core/errors.hpp"
#include "tools/config.hpp"

namespace velquin {

ConfigReader shared_config_reader() {
    return [](const std::string& path) { return Config::instance().get_data(path); };
}

int config_int(const ConfigReader& config, const std::string& path) {
    Value v = config(path);
    if (!v.is_number_integer()) throw TypeError{path + " must be a whole number, not:", v.dump()};
    return v.get<int>();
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
