#pragma once

#include <string>
#include <utility>
#include <variant>

#include "pkg/db/store.h"

// What every service operation takes and gives back: the request's scope in,
// a value or a typed failure out. The handlers alone turn either into the
// envelope (routers/api/v1/handler_util.h).
namespace service {

// Whose rows an operation reads and writes: the store and the tenant and shop
// of the request. The store is not owned.
struct Scope {
  db::Store* Db = nullptr;
  std::string TenantID;
  std::string ShopCode;
};

// Why an operation gave no value.
enum class ErrorKind {
  kInvalid,      // the input breaks a rule; nothing was written
  kFailed,       // a store or file step failed; what was begun is undone
  kInterrupted,  // cut off by an unexpected fault; answered without a message
};

// A failure with the text the caller is shown, word for word (empty for
// kInterrupted).
struct Error {
  ErrorKind Kind = ErrorKind::kFailed;
  std::string Message;
};

inline Error Invalid(std::string message) { return Error{ErrorKind::kInvalid, std::move(message)}; }
inline Error Failed(std::string message) { return Error{ErrorKind::kFailed, std::move(message)}; }
inline Error Interrupted() { return Error{ErrorKind::kInterrupted, {}}; }

// A value of T, or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Error& error() const { return std::get<Error>(v_); }

  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

// Success without a value of its own.
struct Done {};

}  // namespace service
