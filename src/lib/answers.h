#pragma once
// What the question road hands on once an answer is in: the walk of the window in front,
// form steps, the guide watcher and the desktop actions, bound to the real modules.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/screen.h"
#include "guide.h"
#include "machine/run_actions.h"
#include "shell_bridge/question.h"

namespace velorin::lib {

// The controls of the window in front, in the form the road reads.
// window: the native handle of the window the question is about (await_user_window's),
// else the one in front when the walk starts.
agent::ScreenSnapshot screen_snapshot(std::optional<std::uintptr_t> window = std::nullopt);

// Waits, a moment at most, until the prompt the question was typed into is gone and a
// window of the user's has the focus back, so that the picture and the controls are the
// user's window as they were asking.
// Gives the window then in front (nothing when none could be told).
std::optional<std::uintptr_t> await_user_window();

// The screenshot of a question: where captures would show the program's own windows
// (X11), they are hidden for the instant of the capture and the screen is left to redraw
// what they covered.
util::Result<agent::Shot> capture_without_own_windows();

// Shows again the windows that capture hid: after the controls of the window have been
// read, so that none of ours takes the focus from the window while they are.
void show_own_windows_again();

// Runs the form steps of an answer on the window whose controls were listed.
void fill_form(const shell_bridge::FormRequest& request);

// Carries out an answer's desktop actions; the answer waits to be shown ahead of the
// first question or of the summary.
util::Result<std::string> run_answer_actions(const shell_bridge::ActionRequest& request);

// What every run of an answer's actions is served by, installed once: the gate, the
// executor, automatic mode, the backend's check, the bubble, its bar, the outline and the
// conversation record.
machine::ActionServices action_services();

// A screenshot as the guide watcher takes it.
util::Result<guide::Look> guide_look();

// A guide step in the bubble, its point outlined on the screenshot the brain saw.
void show_guide_step(const brain::PointedAnswer& answer, const guide::Look& look);

}  // namespace velorin::lib
