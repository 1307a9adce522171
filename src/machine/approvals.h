#pragma once
// The yeses "for the whole conversation" and the count of refusals, kept per conversation
// for the life of the process.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velorin::machine {

class Approvals {
 public:
  using Key = std::optional<std::uint64_t>;
  bool is_approved(Key conversation, const std::string& approval);
  void approve(Key conversation, const std::string& approval);
  // Fewer than 3 refusals in the conversation.
  bool auto_allowed(Key conversation);
  // Counts a refusal; true exactly when it is the third of the conversation.
  bool note_refusal(Key conversation);

 private:
  void reset_if_other(Key conversation);
  std::mutex mutex_;
  Key conversation_;
  std::set<std::string> approved_;
  std::uint32_t refusals_ = 0;
};

// The process-wide record.
Approvals& approvals();
inline bool note_refusal(Approvals::Key conversation) { return approvals().note_refusal(conversation); }

}  // namespace velorin::machine
