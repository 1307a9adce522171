/*
 * Remembers one conversation at a time: every member call locks, then drops the previous
 * conversation's approvals and refusals if the key differs, so even a query can clear them.
 */
#include "machine/approvals.h"

namespace velorin::machine {

// The caller must hold mutex_, which is not recursive. Two empty keys compare equal and share one
// record.
void Approvals::reset_if_other(Key conversation) {
  if (conversation == conversation_) return;
  conversation_ = conversation;
  approved_.clear();
  refusals_ = 0;
}

bool Approvals::is_approved(Key conversation, const std::string& approval) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  return approved_.count(approval) != 0;
}

void Approvals::approve(Key conversation, const std::string& approval) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  approved_.insert(approval);
}

bool Approvals::auto_allowed(Key conversation) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  return refusals_ < 3;
}

bool Approvals::note_refusal(Key conversation) {
  std::lock_guard lock(mutex_);
  reset_if_other(conversation);
  ++refusals_;
  // Equality reports the limit once: a fourth refusal returns false, while auto_allowed stays
  // false.
  return refusals_ == 3;
}

Approvals& approvals() {
  static Approvals record;
  return record;
}

}  // namespace velorin::machine
