/*
 * Carries out fill and click steps on the window in front, then tells the user in one sentence
 * what came of them. fill_form walks the steps in order; apply_with fetches the foreground window
 * afresh for each one it looks up and hands back a control only while that window's identity still
 * equals the snapshot's. Refusals come back as text in the user's language and end up in the
 * closing sentence. The permission is one process-wide record behind a mutex: fill_form writes it
 * after a yes and form_approved reads it, but fill_form never consults it, so the caller decides
 * through ask_permission.
 */
#include "agent/form.h"

#include <mutex>
#include <utility>

#include "i18n/i18n.h"
#include "log.h"

namespace velorin::agent {
namespace acc = platform::accessibility;
namespace {

// The conversation for which the user allowed form filling. Never cleared: a new
// conversation simply does not match it.
struct Approval {
  // Guards both fields as a pair, so a reader never sees the flag of one approval with the id of
  // another.
  std::mutex lock;
  bool live = false;
  std::uint64_t conversation_id = 0;
};

Approval& approval() {
  static Approval record;
  return record;
}

// Replaces the whole record, so one conversation at most is remembered: after a yes in 5 and then
// in 7, form_approved(true, 5) is false.
void approve(bool live, std::uint64_t conversation_id) {
  auto& record = approval();
  std::lock_guard guard(record.lock);
  record.live = live;
  record.conversation_id = conversation_id;
}

std::string quoted_fr(const std::string& name) { return "« " + name + " »"; }
std::string quoted_en(const std::string& name) { return "\"" + name + "\""; }

std::string not_found(const std::string& id) {
  return i18n::is_french() ? "élément " + id + " introuvable" : "element " + id + " not found";
}

util::Result<std::unique_ptr<acc::Node>> apply_with(const std::string& id, const std::string& window,
                                                    const FormServices& services) {
  auto session = services.foreground();
  if (!session) return std::move(session).failure();
  // The ids describe the window that was listed to the model; in any other window they
  // would land on unrelated controls. Each refusal says which of the two went missing.
  if (window.empty()) {
    // An empty identity is refused before the comparison below, because two windows that could not
    // be identified would otherwise compare equal.
    return util::fail(i18n::pick("je n'avais pas pu lire la fenêtre au moment de la question : je n'y touche pas",
                                 "I couldn't read the window when you asked: I won't touch it"));
  }
  if (session->identity != window) {
    return util::fail(i18n::pick("une autre fenêtre est passée devant : je n'y touche pas",
                                 "another window came to the front: I won't touch it"));
  }
  if (!session->root) {
    return util::fail(i18n::pick("je ne peux pas lire la fenêtre au premier plan : je n'y touche pas",
                                 "I can't read the window in front: I won't touch it"));
  }
  // The root is moved into the lookup, so session->root must be tested before this and not used
  // after it.
  auto node = uia::node_at(std::move(session->root), id);
  if (!node) return util::fail(not_found(id));
  // Clicks pass through here as well as fills, so a sensitive control is refused for both.
  if (node->is_password() || uia::is_sensitive_name(node->name())) {
    return util::fail(i18n::pick("champ sensible : je ne le remplis pas", "sensitive field: I won't fill it in"));
  }
  return node;
}

}  // namespace

void FormServices::default_show(const std::string& text, const std::optional<std::string>&) {
  log::info("formulaire : " + text);
}

util::Result<acc::ForegroundWindow> FormServices::default_foreground() { return uia::foreground_element(); }

// Allocated once and never deleted, so a thread still running at exit can use it.
util::Wired<FormServices>& form_services() {
  static auto* slot = new util::Wired<FormServices>(FormServices{});
  return *slot;
}

bool form_approved(bool live, std::uint64_t conversation_id) {
  if (!live) return false;
  auto& record = approval();
  std::lock_guard guard(record.lock);
  return record.live && record.conversation_id == conversation_id;
}

std::string allow_filling_label() { return i18n::pick("✅ Autoriser à remplir", "✅ Allow filling in"); }

util::Result<std::unique_ptr<acc::Node>> apply_form_action(const std::string& id, const std::string& window) {
  return apply_with(id, window, form_services().get());
}

void fill_form(const std::vector<FormAction>& steps, const uia::UiSnapshot& snapshot, bool live,
               std::uint64_t conversation_id, bool ask_permission) {
  // A copy for the whole run: installing other services meanwhile doesn't change the callbacks
  // halfway through the steps.
  const FormServices services = form_services().get();
  const bool french = i18n::is_french();
  const auto& show = services.show;
  const auto& await_yes = services.await_yes;

  if (ask_permission) {
    // A no leaves the approval record as it was and returns before the guide watcher is started.
    if (!await_yes()) {
      log::info("formulaire : remplissage refusé par l'utilisateur");
      show(i18n::pick("D'accord, je ne touche à rien.", "OK, I won't touch anything."), std::nullopt);
      return;
    }
    approve(live, conversation_id);
  }

  std::size_t filled = 0;
  std::vector<std::string> clicked;
  std::vector<std::string> problems;
  for (const FormAction& step : steps) {
    if (const auto* fill = std::get_if<form_action::Fill>(&step)) {
      auto node = apply_with(fill->id, snapshot.window, services);
      std::string problem;
      if (!node) {
        problem = node.error();
      } else {
        (*node)->focus();
        if ((*node)->set_value(fill->text)) {
          ++filled;
          continue;
        }
        problem = i18n::pick("ce champ refuse la saisie", "this field doesn't accept typing");
      }
      log::warn("formulaire : remplissage impossible : " + problem);
      // The loop goes on after a failed fill or a failed click; only a click the user refuses ends
      // it.
      problems.push_back(std::move(problem));
      continue;
    }
    const auto& click = std::get<form_action::Click>(step);
    // Stays in use when the id isn't among the snapshot's elements, so the question still has a
    // name to show.
    std::string name = i18n::pick("ce bouton", "this button");
    for (const auto& element : snapshot.elements) {
      if (element.id == click.id) {
        name = element.name;
        break;
      }
    }
    show(french ? "Je clique sur " + quoted_fr(name) + " ?" : "Click " + quoted_en(name) + "?",
         std::string(i18n::pick("Oui, vas-y", "Yes, go ahead")));
    if (!await_yes()) {
      problems.push_back(french ? "je n'ai pas cliqué sur " + quoted_fr(name) : "I didn't click " + quoted_en(name));
      break;  // a refused click stops the steps that depend on it
    }
    // Looked up only after the yes, since the front window may have changed while the question was
    // waiting.
    auto node = apply_with(click.id, snapshot.window, services);
    std::string problem;
    if (!node) {
      problem = node.error();
    } else {
      auto pressed = (*node)->press();
      // There are two ways to fail: pressed holds an error, or it holds false.
      if (pressed && *pressed) {
        clicked.push_back(name);
        continue;
      }
      problem = pressed ? std::string(i18n::pick("ce bouton ne réagit pas", "this button doesn't respond")) : pressed.error();
    }
    log::warn("formulaire : clic impossible : " + problem);
    problems.push_back(std::move(problem));
  }

  log::info("formulaire : " + std::to_string(filled) + " champ(s) rempli(s), " + std::to_string(clicked.size()) +
            " clic(s), " + std::to_string(problems.size()) + " problème(s)");

  std::vector<std::string> parts;
  if (filled > 0) {
    const std::string plural = filled == 1 ? "" : "s";
    parts.push_back(french ? "j'ai rempli " + std::to_string(filled) + " champ" + plural
                           : "filled in " + std::to_string(filled) + " field" + plural);
  }
  if (!clicked.empty()) {
    std::string names;
    for (std::size_t i = 0; i < clicked.size(); ++i) {
      // Closes one quoted name and opens the next; the outer quotes are added below, so OK and
      // Send give clicked "OK", "Send".
      if (i > 0) names += french ? " », « " : "\", \"";
      names += clicked[i];
    }
    parts.push_back(french ? "cliqué sur « " + names + " »" : "clicked \"" + names + "\"");
  }
  for (const auto& problem : problems) parts.push_back(problem);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += parts[i];
  }
  std::string summary;
  // Reached only with an empty list of steps, since a step that runs adds a fill, a click or a
  // problem.
  if (parts.empty()) {
    summary = i18n::pick("Rien à faire.", "Nothing to do.");
  } else if (filled == 0 && clicked.empty()) {
    // Only problems: saying "done" would claim work that did not happen.
    summary = (french ? "Je n'ai rien fait : " : "Nothing done: ") + joined + ".";
  } else {
    summary = (french ? "C'est fait : " : "Done: ") + joined + ".";
  }
  show(summary, std::nullopt);
  services.start_guide();
}

}  // namespace velorin::agent
