#pragma once
// Form steps of an answer ([REMPLIR:id:texte], [CLIQUER:id]) carried out on the window
// whose controls were listed to the model: text goes in through the accessibility
// service (no simulated typing), and every click is asked first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/actions.h"
#include "platform/accessibility.h"
#include "uia/snapshot.h"
#include "util/result.h"
#include "util/wiring.h"

namespace velorin::agent {

// What form filling needs from the rest of the program, installed by lib::wire. Every
// member has a default: the bubble lines go to the log and every question is a no.
struct FormServices {
  // Shows a line in the bubble, with a confirm button when a label is given.
  std::function<void(const std::string& text, const std::optional<std::string>& confirm_label)> show = default_show;
  // Waits for the bubble's answer: true for a yes (either yes button), false for no,
  // the time-out or a newer question.
  std::function<bool()> await_yes = [] { return false; };
  // Starts the guide watcher (it does nothing when guide mode is off).
  std::function<void()> start_guide = [] {};
  // The window in front now; defaults to uia::foreground_element.
  std::function<util::Result<platform::accessibility::ForegroundWindow>()> foreground = default_foreground;

  static void default_show(const std::string& text, const std::optional<std::string>& confirm_label);
  static util::Result<platform::accessibility::ForegroundWindow> default_foreground();
};

util::Wired<FormServices>& form_services();

// Whether form filling was allowed for this conversation (a live conversation only).
bool form_approved(bool live, std::uint64_t conversation_id);

// The allow-filling button's label, for the answer that waits for permission.
std::string allow_filling_label();

// Runs the steps in order against the window of the snapshot, after waiting for the
// user's permission when asked to; shows a closing sentence and starts the guide watcher.
// Blocking (each bubble wait lasts up to the bubble's own time-out).
void fill_form(const std::vector<FormAction>& steps, const uia::UiSnapshot& snapshot, bool live,
               std::uint64_t conversation_id, bool ask_permission);

// The control at an element id in the window in front, provided that window is still the
// snapshotted one (same identity) and the control is not a secret; else the problem text,
// in the user's language.
util::Result<std::unique_ptr<platform::accessibility::Node>> apply_form_action(const std::string& id,
                                                                               const std::string& window);

}  // namespace velorin::agent
