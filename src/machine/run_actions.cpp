/*
 * Takes each action of a run through the gate, consent, execution and the journal, then builds one
 * summary from two lists, what was done and what went wrong. Consent comes from the first source
 * that gives it: a standing approval, the backend in automatic mode, then the user. A gate refusal
 * skips only its own action, while a dismissal, a no, a failed action or a journal failure ends
 * the loop. The summary is recorded and shown on each way out except when a newer question takes
 * over.
 */
#include "machine/run_actions.h"

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "log.h"
#include "machine/approvals.h"
#include "machine/journal.h"

namespace velorin::machine {
namespace {

// Turns the question put to the user into the journal's statement by trimming its end: "Ouvrir le
// dossier ?" becomes "Ouvrir le dossier". The no-break space is two bytes in UTF-8, so it is
// compared and cut as a pair; cutting one byte would leave invalid UTF-8, which entry_line
// rejects.
std::string journal_text(std::string question) {
  while (!question.empty() && question.back() == '?') question.pop_back();
  while (!question.empty() && (question.back() == ' ' || question.back() == '\t' || question.back() == '\n'))
    question.pop_back();
  // A no-break space before the question mark, as French writes it.
  while (question.size() >= 2 && question.compare(question.size() - 2, 2, "\xC2\xA0") == 0)
    question.resize(question.size() - 2);
  return question;
}

// The separator goes in only once the output holds text, so an empty list gives an empty string
// and one part comes back unchanged.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Works on bytes, without a locale: "é" (C3 A9) becomes "É" (C3 89). C3 B7 is left out because it
// is the division sign, which the subtraction would turn into a multiplication sign. Text starting
// with anything else comes back as it was.
std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  // Accented lower-case letters of Latin-1 (two bytes, 0xC3 0xA0..0xBE).
  else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xC3 &&
           static_cast<unsigned char>(text[1]) >= 0xA0 && static_cast<unsigned char>(text[1]) <= 0xBE &&
           static_cast<unsigned char>(text[1]) != 0xB7)
    text[1] = static_cast<char>(static_cast<unsigned char>(text[1]) - 0x20);
  return text;
}

// What a click is about to hit, when there is a screenshot to map its point from.
std::optional<desk::win::input::ScreenRect> click_rect(const agent::DeskAction& action,
                                                       const std::optional<agent::Shot>& shot) {
  const auto* click = std::get_if<agent::desk_action::Click>(&action);
  const auto frame = capture_frame(shot);
  if (click == nullptr || !frame) return std::nullopt;
  return desk::win::input::click_outline(*frame, click->x, click->y);
}

std::string not_connected() { return i18n::pick("les actions ne sont pas branchées", "actions are not connected"); }

}  // namespace

std::string action_check_body(const std::string& action_question, const std::string& user_question) {
  nlohmann::json body = {{"action", action_question}, {"question", user_question}};  // keys sorted
  // The replace handler puts U+FFFD in place of invalid UTF-8; with the default handler, dump
  // would throw on it.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

util::Result<bool> backend_agrees(const std::string& reply_body) {
  try {
    const auto reply = nlohmann::json::parse(reply_body);
    if (!reply.is_object()) return false;
    const auto ok = reply.find("ok");
    // The type is tested before get, so {"ok": 1}, {"ok": "true"} and a missing key all count as a
    // no, not as an error.
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
  } catch (const nlohmann::json::exception& e) {
    return util::fail(e.what(), util::ErrorKind::malformed);
  }
}

std::optional<desk::win::input::CaptureFrame> capture_frame(const std::optional<agent::Shot>& shot) {
  if (!shot) return std::nullopt;
  return desk::win::input::CaptureFrame{shot->monitor.x, shot->monitor.y, shot->monitor.w,
                                        shot->monitor.h, shot->width,     shot->height};
}

util::Result<PreparedAction> ActionServices::not_connected_check(const agent::DeskAction&, const ActionContext&) {
  return util::fail(not_connected());
}

Outcome ActionServices::not_connected_execute(const agent::DeskAction&, const std::optional<agent::Shot>&) {
  return util::fail(not_connected());
}

void ActionServices::log_shown(const std::string& text, const std::optional<Confirm>&,
                               std::optional<brain::PointedAnswer>&, const std::optional<agent::Shot>&) {
  log::info("action : " + text);
}

util::Wired<ActionServices>& services() {
  static auto* wired = new util::Wired<ActionServices>();  // outlives every thread
  return *wired;
}

util::Result<std::string> run_actions(ActionRun run) { return run_actions(std::move(run), machine::services().get()); }

util::Result<std::string> run_actions(ActionRun run, const ActionServices& services) {
  // The yeses "for the whole conversation" and its refusals: outside a live conversation
  // nothing is approved for later.
  auto& approvals = machine::approvals();
  const auto conversation = run.conversation;
  const auto superseded = [&] { return services.question_generation() != run.generation; };
  const auto show = [&](const std::string& text, const std::optional<Confirm>& confirm) {
    services.show(text, confirm, run.pending, run.shot);
  };
  std::vector<std::string> done;
  std::vector<std::string> problems;
  // Why the run did not carry out everything: the facts of the problem that stopped it,
  // else of the first refusal it went on after. The text becomes the summary.
  std::optional<util::Error> stopped;
  // For a refusal the run survives: the first one noted is kept, so its kind is what the caller
  // gets even if later actions succeed.
  const auto note = [&](util::Error error) {
    problems.push_back(error.text);
    if (!stopped) stopped = std::move(error);
  };
  // For a problem that ends the run: it replaces a refusal noted earlier, since the caller must
  // learn what really stopped it. The caller of stop still has to break.
  const auto stop = [&](util::Error error) {
    problems.push_back(error.text);
    stopped = std::move(error);
  };
  for (const auto& action : run.actions) {
    if (services.dismissed()) {
      stop(util::fail(i18n::pick("tu m'as arrêté", "you stopped me"), util::ErrorKind::cancelled));
      break;
    }
    auto plan = services.check(action, run.context);
    if (!plan) {
      log::warn("action refusée avant de demander : " + plan.error());
      note(std::move(plan).failure());
      continue;
    }
    const auto outline = click_rect(action, run.shot);
    if (outline) services.outline(outline);

    std::string approval;
    // Without a key from the gate or a live conversation, no standing approval can apply and the
    // action goes on to the next source.
    if (plan->approval_key && conversation && approvals.is_approved(conversation, *plan->approval_key))
      approval = "conversation";
    // Automatic mode needs the gate's consent for this action, the mode switched on and the
    // conversation still allowed it. No reply, a failed call, an unreadable body or a plain no
    // leaves approval empty, so each of them ends in asking the user, not in refusing the action.
    if (approval.empty() && plan->auto_ok && services.auto_mode() && approvals.auto_allowed(conversation)) {
      if (const auto reply = services.post_action_check(action_check_body(plan->question, run.context.question))) {
        if (!*reply) {
          log::warn("action-check en échec, on demande : " + reply->error());
        } else if (const auto agrees = backend_agrees(reply->value()); !agrees) {
          log::warn("action-check en échec, on demande : " + agrees.error());
        } else if (*agrees) {
          approval = "auto";
        }
      }
    }
    if (approval.empty()) {
      show(plan->question, Confirm{.yes = i18n::pick("Oui", "Yes"), .always = plan->always_label});
      const Choice choice = services.await_choice();
      // On a no the outline is left to expire by itself: the newer question hides it, or
      // its own timer does.
      if (choice == Choice::no && superseded()) {
        log::info("action abandonnée : une nouvelle question est arrivée");
        log::info("actions : " + std::to_string(done.size()) + " faite(s), arrêtées par une nouvelle question");
        // Nothing is shown: the bubble is the newer question's.
        return util::fail(i18n::pick("une nouvelle question est arrivée", "a newer question came"),
                          util::ErrorKind::cancelled);
      }
      if (choice == Choice::no) {
        log::info("action refusée par l'utilisateur");
        if (approvals.note_refusal(conversation))
          log::info("mode auto suspendu pour cette conversation (3 refus)");
        stop(util::fail(i18n::pick("tu as dit non, je me suis arrêté là", "you said no, so I stopped there"),
                        util::ErrorKind::refused));
        break;
      }
      // An "always" given for a command counts as a yes for this time only: nothing is stored, so
      // the next command is not covered by it.
      if (choice == Choice::always && plan->approval_key && conversation &&
          !std::holds_alternative<agent::desk_action::Command>(action))
        approvals.approve(conversation, *plan->approval_key);
      approval = "manuel";
    }
    // Only a yes given by hand gets this mark; "conversation" and "auto" stay as they are.
    if (plan->from_screen && approval == "manuel") approval = "manuel, suggéré par l'écran";

    const bool is_undo = std::holds_alternative<agent::desk_action::Undo>(action);
    Entry entry = new_entry(journal_text(plan->question), approval);
    // An action whose line could not be written is not carried out.
    if (auto ready = journal_ready(); !is_undo && !ready) {
      if (outline) services.outline(std::nullopt);
      log::error("journal des actions inaccessible : " + ready.error());
      auto error = std::move(ready).failure();
      error.text = i18n::pick("je ne peux pas écrire le journal des actions", "I can't write the action journal");
      stop(std::move(error));
      break;
    }
    std::optional<WriteAhead> ahead;  // an undo writes its own line once done
    // Must exist before execute runs, because announce_change looks for a WriteAhead living on
    // this thread. It gets the entry while that still has no undo record; the announced change
    // supplies one.
    if (!is_undo) ahead.emplace(entry);
    auto outcome = services.execute(action, run.shot);
    // Read before the reset destroys the object. It is empty when no change was announced or when
    // the change is uncertain; the final line then completes nothing, and an uncertain change can
    // still be undone from its open line.
    if (ahead) entry.completes = ahead->written_at();
    ahead.reset();
    if (outline) services.outline(std::nullopt);
    if (outcome) {
      entry.undo = *outcome;
      done.push_back(plan->done);
    } else {
      log::warn("action impossible : " + outcome.error());
      // A failed action is journaled too, with its error as the result and no undo record, so
      // last_undoable_entry never picks this line.
      entry.result = outcome.error();
      stop(outcome.failure());
    }
    if (!is_undo) {
      // The action may already be in done here, so the summary can report it and the lost line
      // together. If a line was written ahead of the change, it stays uncompleted and can still be
      // used to undo it. When the action itself failed, its own error remains the one returned.
      if (auto appended = append_entry(entry); !appended) {
        log::error("journal des actions : ligne perdue : " + appended.error());
        if (outcome) {
          auto error = std::move(appended).failure();
          error.text = i18n::pick("je n'ai pas pu l'inscrire au journal", "I couldn't write it to the journal");
          stop(std::move(error));
        }
        break;
      }
    }
    // Later actions may depend on this one, so none of them is tried after a failure.
    if (!outcome) break;
  }

  log::info("actions : " + std::to_string(done.size()) + " faite(s), " + std::to_string(problems.size()) +
            " problème(s)");
  std::vector<std::string> parts;
  // With "a" and "b" done and then a dismissal, the English summary reads "Done: a, b. You stopped
  // me."
  if (!done.empty()) parts.push_back(i18n::pick("C'est fait : ", "Done: ") + join(done, ", ") + ".");
  if (!problems.empty()) parts.push_back(capitalized(join(problems, ", ")) + ".");
  const std::string summary = join(parts, " ");
  services.record_exchange(summary);
  show(summary, std::nullopt);
  if (!stopped) return summary;
  // Only the text is replaced: the kind set by note or stop survives, so the caller can still tell
  // a refusal from a cancellation.
  stopped->text = summary;
  return *std::move(stopped);
}

}  // namespace velorin::machine
