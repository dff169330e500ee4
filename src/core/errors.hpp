#pragma once
// One family of errors. Each carries its message as separate parts (callers and tests read the
// parts): a message and the values or causes it names. what() joins them so a reader sees where
// one part ends: "Could not read the frame: camera 0 could not be opened". A part that already
// ends in ':' is followed by a blank only, and one that ends or begins with a blank, or begins
// with punctuation that closes a sentence (a colon is not: ":275" names an X display), is joined
// as it is. One sentence is therefore one part.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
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
    // Throws an error of this one's kind whose parts are `first`, then this one's.
    [[noreturn]] virtual void rethrow_prefixed(const std::string& first) const { throw Error(prefixed(first)); }

protected:
    std::vector<std::string> prefixed(const std::string& first) const {
        std::vector<std::string> parts{first};
        parts.insert(parts.end(), parts_.begin(), parts_.end());
        return parts;
    }

private:
    void join() {
        joined_.clear();
        for (const auto& p : parts_) {
            if (!joined_.empty() && !p.empty()) joined_ += separator(joined_.back(), p.front());
            joined_ += p;
        }
    }
    static const char* separator(char before, char after) {
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        if (blank(before) || blank(after)) return "";
        for (char c : std::string_view(".,;!?)")) {
            if (after == c) return "";
        }
        return before == ':' ? " " : ": ";
    }
    std::vector<std::string> parts_;
    std::string joined_;
};

#define VELQUIN_ERROR_KIND(Name, text)                              \
    class Name : public Error {                                     \
    public:                                                         \
        using Error::Error;                                         \
        const char* kind() const noexcept override { return text; } \
        [[noreturn]] void rethrow_prefixed(const std::string& first) const override { \
            throw Name(prefixed(first));                            \
        }                                                           \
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

// The system refused a thread (a process limit): the part names what could not start. Worker
// threads hand it on to the thread that started them, so it ends the program instead of one frame.
class ThreadRefusal : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
    [[noreturn]] void rethrow_prefixed(const std::string& first) const override {
        throw ThreadRefusal(prefixed(first));
    }
};

}  // namespace velquin
