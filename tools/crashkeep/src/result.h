// Small result type for paths that must not throw: a value or an errno code.
#pragma once

#include <utility>
#include <variant>

namespace crashkeep {

// An errno value describing why an operation failed.
struct Error {
    int code;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, error) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    int error() const { return ok() ? 0 : std::get<1>(state_).code; }

private:
    std::variant<T, Error> state_;
};

// Result of an operation that yields nothing but success or an errno code.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : code_(error.code) {}

    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    int error() const { return code_; }

private:
    int code_ = 0;
};

}  // namespace crashkeep
