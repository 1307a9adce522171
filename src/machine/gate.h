#pragma once
// The gate every desktop action of an answer passes before anything runs: the user's
// deny list, the fixed rules of each kind of action, and the question to ask.
// It changes nothing on the desktop; it reads the deny list, the file system, the current
// value of a setting and, for an undo, the journal.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/actions.h"
#include "desk/win/input/terminals.h"
#include "sys/windows/apps.h"
#include "util/result.h"

namespace velorin::machine {

// What the gate knows about the question that the actions answer.
struct ActionContext {
  std::string title;             // the foreground window's title at the time of the question
  std::string program;           // the foreground program's executable name, without extension
  std::string question;          // the task's first question
  bool with_screenshot = false;  // a screenshot went with the question
};

// The gate's verdict on an allowed action.
struct PreparedAction {
  std::string question;                       // the confirmation question, in the UI language
  std::string done;                           // the past-tense text for the summary
  std::optional<std::string> approval_key;    // lets a yes for the whole conversation cover it
  agent::DeskAction action;
  std::optional<std::string> always_label;    // present exactly when approval_key is
  bool auto_ok = false;                       // may run without a question in automatic mode
  bool from_screen = false;                   // the target comes from the screen, not the question
};

// What the gate reads from the parts that own it, handed in by the caller.
struct GateSources {
  // The action text of the newest journal entry that can be undone, or nothing.
  std::function<std::optional<std::string>()> last_undoable;
  // The installed apps already loaded (must not load or wait); unset: the process-wide cache.
  std::function<std::vector<sys::windows::StartApp>()> known_apps;
};

// Refuses the action (the text says why, in the UI language) or prepares it.
util::Result<PreparedAction> check_action(agent::DeskAction action, const ActionContext& context,
                                          const GateSources& sources = {});

// "there's nothing to undo" / "il n'y a rien à annuler".
std::string nothing_to_undo_error();

// ---- the deny list "refus.txt" in the roaming folder

struct DenyRule {
  std::string line;   // the whole trimmed line, as the user wrote it
  std::string kind;   // chemin, appli, lien, reglage, commande or touches
  std::string value;  // never empty
};

std::filesystem::path deny_list_path();
// The rules of a deny-list text, in file order (lines of other kinds are kept and match nothing).
std::vector<DenyRule> parse_deny_list(std::string_view text);
// The rules of the file, read now; none when it is missing, unreadable or not UTF-8.
std::vector<DenyRule> read_deny_list();
// The first rule that refuses the action.
std::optional<DenyRule> matching_rule(const std::vector<DenyRule>& rules, const agent::DeskAction& action,
                                      const std::vector<sys::windows::StartApp>& apps);
// Whether a "chemin" rule's value (only "~/…" counts) covers the action's path, judged
// both as written and as the file system will really use it, without regard to case.
bool path_rule_matches(std::string_view value, std::string_view action_path);
// The comment header that a new deny list starts with, in the UI language.
std::string deny_list_header();
std::string deny_list_header(bool french);
// Creates the deny list with its header when it is missing, and gives its path (the
// tray's deny-list item opens it); the error text when it cannot be created.
util::Result<std::filesystem::path> ensure_deny_list();
util::Result<std::filesystem::path> ensure_deny_list(bool french);

// ---- helpers shared with the orchestration of the actions

// Whether the target comes from what was on screen rather than from the question.
bool from_screen(const ActionContext& context, std::string_view text);
// "{kind}:{parent folder as shown}".
std::string approval_key(std::string_view kind, const std::filesystem::path& path);
// "Oui, pour toute la conversation" / "Yes, for the whole conversation".
std::string always_label();
// White space collapsed and trimmed; cut to n characters followed by "…" when longer.
std::string shorten(std::string_view text, std::size_t n);
// Whether a program name is a terminal or a shell of the system, where typing runs
// commands (the same list the input layer checks the focused window against).
bool is_terminal_program(std::string_view program,
                         desk::win::input::System system = desk::win::input::this_system());
// Whether a key combination opens a command prompt or changes the system, judged by the
// keys the input layer would press.
bool is_refused_combination(std::string_view combination,
                            desk::win::input::System system = desk::win::input::this_system());
// The program an Open action starts when it names a terminal or a shell: typing and keys
// that follow it in the same answer go to that program and are judged against it.
std::optional<std::string> opened_terminal(const agent::DeskAction& action);

// ---- per-conversation approvals and refusals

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

// ---- the bubble

// Shows a confirmation question or a final reply. The pending answer (not yet shown) is
// taken out of its slot and shown first, with its point and the capture; with an empty
// slot the text goes alone. Reply needs .text and .point; show is the bubble's own call.
template <typename Reply, typename Capture, typename Show>
void show_in_bubble(const std::optional<Capture>& capture, std::optional<Reply>& pending, const std::string& text,
                    const std::optional<std::string>& confirm, Show&& show) {
  if (pending) {
    Reply reply = std::move(*pending);
    pending.reset();
    reply.text += " " + text;
    show(reply, capture, confirm);
    return;
  }
  Reply reply{};
  reply.text = text;
  show(reply, std::optional<Capture>(), confirm);
}

}  // namespace velorin::machine
