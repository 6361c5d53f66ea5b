#pragma once

#include <string>
#include <utility>

#include "pkg/db/store.h"
#include "tavlib/common/utils/status.h"

// What every service operation takes and gives back: the request's scope in,
// a value or a typed failure out. The handlers alone turn either into the
// envelope (routers/api/v1/handler_util.h).
namespace service {

// Whose rows an operation reads and writes: the store and the tenant and shop
// of the request. The store is not owned.
struct Scope {
  pkg::db::Store* Db = nullptr;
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
using Result = tavlib::common::utils::Result<T, Error>;

// Success without a value of its own.
struct Done {};

}  // namespace service
