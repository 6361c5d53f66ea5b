#pragma once

#include <utility>

#include "pkg/db/store.h"
#include "service/result.h"
#include "service/transaction_messages.h"

namespace service {

// What clients are shown when one kind of store transaction cannot begin,
// commit or roll back.
struct TransactionTexts {
  const char* BeginFailed;
  const char* CommitFailed;
  const char* RollbackFailed;
};

inline constexpr TransactionTexts kSaveLogTexts{kSaveLogBeginFailed, kSaveCameraCommitFailed,
                                                kSaveCameraRollbackFailed};
inline constexpr TransactionTexts kSaveCameraTexts{kSaveComputerBeginFailed, kSaveCameraCommitFailed,
                                                   kSaveCameraRollbackFailed};
inline constexpr TransactionTexts kDeleteCameraTexts{kDeleteCameraBeginFailed, kDeleteCameraCommitFailed,
                                                     kDeleteCameraRollbackFailed};

// Whether a failed step logs the store's own cause before it is answered.
enum class Cause { kQuiet, kLogged };

// The three steps of a transaction, each failing with its text of `texts`.
// No store at all fails as a begin.
Result<pkg::db::Tx> BeginTransaction(pkg::db::Store* store, const TransactionTexts& texts, Cause cause);
Result<Done> CommitTransaction(pkg::db::Tx& tx, const TransactionTexts& texts, Cause cause);
Result<Done> RollBackTransaction(pkg::db::Tx& tx, const TransactionTexts& texts, Cause cause);

// Runs `work` (given the transaction) in a new transaction of `store`, then
// commits its value or rolls its failure back. The outcome is the work's own,
// or the failed step's text; a cut-off work stays cut off even when its
// rollback fails.
template <typename T, typename Work>
Result<T> InTransaction(pkg::db::Store* store, const TransactionTexts& texts, Work&& work) {
  auto tx = BeginTransaction(store, texts, Cause::kQuiet);
  if (!tx.ok()) return tx.error();
  Result<T> done = std::forward<Work>(work)(&*tx);
  if (done.ok()) {
    if (auto committed = CommitTransaction(*tx, texts, Cause::kQuiet); !committed.ok()) return committed.error();
    return done;
  }
  if (auto back = RollBackTransaction(*tx, texts, Cause::kQuiet);
      !back.ok() && done.error().Kind != ErrorKind::kInterrupted)
    return back.error();
  return done;
}

}  // namespace service
