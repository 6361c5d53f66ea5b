/*
 * Begins, commits and rolls back store transactions, answering each failure with the caller's text
 * for that step. Failures pass through FailedStep, which logs the store's own cause first when
 * asked. The transaction BeginTransaction returns is the one to hand to the other two.
 */
#include "service/transaction.h"

#include "tavlib/common/log/logger.h"

namespace service {

namespace {

Error FailedStep(const tavlib::common::utils::Status& cause, const char* text, Cause logged) {
  // The returned error carries only `text`, so with kQuiet the cause is dropped here.
  if (logged == Cause::kLogged) tavlib::common::log::Logger.Error(cause.message());
  return Failed(text);
}

}  // namespace

Result<pkg::db::Tx> BeginTransaction(pkg::db::Store* store, const TransactionTexts& texts, Cause cause) {
  if (store == nullptr) return FailedStep(tavlib::common::utils::Status::Error("no store"), texts.BeginFailed, cause);
  auto tx = store->Begin();
  if (!tx.ok()) return FailedStep(tx.status(), texts.BeginFailed, cause);
  return std::move(*tx);
}

Result<Done> CommitTransaction(pkg::db::Tx& tx, const TransactionTexts& texts, Cause cause) {
  if (auto s = tx.Commit(); !s.ok()) return FailedStep(s, texts.CommitFailed, cause);
  return Done{};
}

Result<Done> RollBackTransaction(pkg::db::Tx& tx, const TransactionTexts& texts, Cause cause) {
  if (auto s = tx.Rollback(); !s.ok()) return FailedStep(s, texts.RollbackFailed, cause);
  return Done{};
}

}  // namespace service
