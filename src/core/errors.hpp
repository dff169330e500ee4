#pragma once
// One family of errors. Each carries its message as separate parts (callers and tests read the
// parts); what() joins them with a space.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquin {

class Error : public std::exception {
public:
    explicit Error(std::vector<std::string> parts = {}) : parts_(std::move(parts)) { join(); }
    Error(std::initializer_list<std::string> parts) : parts_(parts) { join(); }
    explicit Error(const std::string& message) : parts_{message} { join(); }
    explicit Error(const char* message) : parts_{message} { join(); }

    const char* what() const noexcept override { return joined_.c_str(); }
    const std::vector<std::string>& parts() const noexcept { return parts_; }
    // The plain-word kind of the error ("key error", "value error", ...).
    virtual const char* kind() const noexcept { return "general error"; }

private:
    void join() {
        joined_.clear();
        for (const auto& p : parts_) {
            if (!joined_.empty()) joined_ += ' ';
            joined_ += p;
        }
    }
    std::vector<std::string> parts_;
    std::string joined_;
};

#define VELQUIN_ERROR_KIND(Name, text)                              \
    class Name : public Error {                                     \
    public:                                                         \
        using Error::Error;                                         \
        const char* kind() const noexcept override { return text; } \
    };

VELQUIN_ERROR_KIND(RuntimeError, "runtime error")
VELQUIN_ERROR_KIND(KeyError, "key error")
VELQUIN_ERROR_KIND(IndexError, "index error")
VELQUIN_ERROR_KIND(TypeError, "type error")
VELQUIN_ERROR_KIND(ValueError, "value error")
VELQUIN_ERROR_KIND(SyntaxError, "syntax error")
VELQUIN_ERROR_KIND(FileNotFoundError, "file-not-found error")
VELQUIN_ERROR_KIND(NotImplementedError, "not-implemented error")
VELQUIN_ERROR_KIND(RuntimeWarning, "runtime warning")

#undef VELQUIN_ERROR_KIND

}  // namespace velquin
