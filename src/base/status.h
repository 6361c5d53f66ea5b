#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// OK, or a failure carrying its message text (UTF-8).
class [[nodiscard]] Status {
 public:
  static Status OK() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !message_.has_value(); }
  // Empty for OK.
  const std::string& message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }

 private:
  Status() = default;
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::optional<std::string> message_;
};

// A value of T, or a failure E: a Status here (never OK without a value), or
// a caller's own typed error (service::Result), which error() reads.
template <typename T, typename E = Status>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::move(error)) {   // NOLINT: implicit by design
    if constexpr (std::is_same_v<E, Status>) {
      if (std::get<Status>(v_).ok()) v_ = Status::Error("Result built from an OK status");
    }
  }

  bool ok() const { return std::holds_alternative<T>(v_); }
  const E& error() const { return std::get<E>(v_); }
  Status status() const
    requires std::is_same_v<E, Status>
  {
    return ok() ? Status::OK() : std::get<Status>(v_);
  }
  const std::string& message() const
    requires std::is_same_v<E, Status>
  {
    static const std::string kEmpty;
    return ok() ? kEmpty : std::get<Status>(v_).message();
  }

  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> v_;
};

}  // namespace base
