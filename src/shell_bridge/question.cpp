#include "shell_bridge/question.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "agent/snap.h"
#include "brain/conversations.h"
#include "i18n/i18n.h"
#include "log.h"
#include "page_events/page_events.h"
#include "shell_bridge/choice.h"
#include "util/text.h"
#include "util/threads.h"

namespace velorin::shell_bridge {
namespace {

std::string seconds_text(double seconds) { return util::fixed_decimals(seconds, 1); }

const char* yes_no(bool value) { return value ? "oui" : "non"; }

}  // namespace

Route choose_route(bool guide_mode, bool form_approved, std::uint32_t depth, const std::function<bool()>& heuristic,
                   const std::function<brain::ScreenNeed()>& classifier) {
  if (guide_mode) return {"guide", true};
  if (form_approved) return {"formulaire", true};
  if (depth > 0) return {"suite", true};
  if (heuristic()) return {"heuristique", true};
  switch (classifier()) {
    case brain::ScreenNeed::yes: return {"Haiku", true};
    case brain::ScreenNeed::no: return {"Haiku", false};
    case brain::ScreenNeed::cannot_ask: break;
  }
  return {"heuristique", false};
}

namespace {

void run_step(const std::string& question, const std::string& task, bool by_voice, std::uint32_t depth,
              const QuestionServices& services);

// Everything one step learnt about the screen.
struct ScreenState {
  std::optional<agent::Shot> shot;
  util::Status capture;  // a failure when the picture could not be taken
  agent::ScreenSnapshot snapshot;
  std::optional<agent::DeskRect> frame;
  std::string program;
  std::string title;  // the window's own title
  bool password = false;
  bool walk_given_up = false;  // the controls were not read in time: nothing is known of them
};

agent::ScreenSnapshot take_snapshot(const std::function<agent::ScreenSnapshot()>& snapshot) {
  try {
    return snapshot();
  } catch (...) {
    // A walk of the window's controls that broke leaves the question without them.
    return {};
  }
}

// One walk of the window's controls, shared between the question that waits for it and
// the thread that runs it: a walk that outlasts the wait finishes on its own and its
// result is dropped with the last reference.
struct ControlsWalk {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  agent::ScreenSnapshot snapshot;
};

std::shared_ptr<ControlsWalk> start_walk(const QuestionServices& services) {
  auto walk = std::make_shared<ControlsWalk>();
  util::spawn("controls_walk", [walk, snapshot = services.snapshot] {
    auto taken = take_snapshot(snapshot);
    {
      std::lock_guard<std::mutex> guard(walk->lock);
      walk->snapshot = std::move(taken);
      walk->done = true;
    }
    walk->ended.notify_all();
  });
  return walk;
}

// The controls, when the walk ends within the wait; else none (a newly started program's
// accessibility can keep a walk busy for seconds). A walk given up may have been about to
// find a password box: the caller then keeps the picture on the machine.
std::optional<agent::ScreenSnapshot> controls_within(const std::shared_ptr<ControlsWalk>& walk,
                                                     std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(walk->lock);
  if (!walk->ended.wait_for(guard, wait, [&] { return walk->done; })) {
    log::warn("commandes de la fenêtre non lues à temps (" + std::to_string(wait.count()) +
              " ms) : capture gardée sur la machine");
    return std::nullopt;
  }
  log::info("commandes de la fenêtre : " + std::to_string(walk->snapshot.elements.size()) + " élément(s)");
  return std::move(walk->snapshot);
}

ScreenState look_at_screen(const QuestionServices& services) {
  ScreenState state;
  services.await_user_window();
  // The window in front is measured before the picture: showing the program's windows
  // again after it may hand one of them the focus for a moment.
  FrontWindow front = services.front_window();
  state.title = std::move(front.title);
  state.program = std::move(front.program);
  const PhysicalFrame frame = front.frame.value_or(PhysicalFrame{});
  const auto cx = static_cast<std::int32_t>((static_cast<std::int64_t>(frame.left) + frame.right) / 2);
  const auto cy = static_cast<std::int32_t>((static_cast<std::int64_t>(frame.top) + frame.bottom) / 2);
  state.frame = desk_frame(frame, services.monitor_at(cx, cy));
  // The controls are walked on a second thread while the picture is taken, so that
  // both show the same moment.
  const auto walk = start_walk(services);
  auto captured = services.capture_screen();
  if (captured) {
    state.shot = std::move(captured.value());
  } else {
    state.capture = std::move(captured).failure();
  }
  if (auto controls = controls_within(walk, services.controls_wait)) {
    state.snapshot = std::move(*controls);
  } else {
    state.walk_given_up = true;
  }
  services.after_capture();
  return state;
}

// One turn, run on a thread of its own so that a newer question can end the wait for it.
struct PendingTurn {
  std::mutex lock;
  std::condition_variable ended;
  std::optional<util::Result<agent::TurnResult>> result;
  bool abandoned = false;
  bool settling = false;  // the answer came in time and is being kept: the wait goes on
};

bool superseded(const QuestionServices& services, std::uint64_t generation) {
  return services.question_generation() != generation;
}

// The turn's result, or nothing once a newer question (or "close", a send-away) has moved
// the question generation on while the answer was still awaited: the late answer is then
// dropped where it lands, before it records the exchange, edits the memories or sets the
// mood, none of which the user would ever see come from it.
std::optional<util::Result<agent::TurnResult>> turn_while_current(const QuestionServices& services,
                                                                  const std::string& question, const std::string& text,
                                                                  const std::optional<agent::Shot>& shot,
                                                                  std::uint64_t generation) {
  auto pending = std::make_shared<PendingTurn>();
  agent::TurnWatch watch;
  watch.current = [pending, read = services.question_generation, generation] {
    std::lock_guard<std::mutex> guard(pending->lock);
    return !pending->abandoned && read() == generation;
  };
  // Decided under the lock the waiting side gives up under: either the answer is kept and
  // waited for, or it is dropped and nobody waits for it.
  watch.settle = [pending, read = services.question_generation, generation] {
    std::lock_guard<std::mutex> guard(pending->lock);
    if (pending->abandoned || read() != generation) {
      pending->abandoned = true;
      return false;
    }
    pending->settling = true;
    return true;
  };
  util::spawn("turn", [pending, watch, run = services.run_turn, discard_shot = services.discard_shot, question, text,
                       shot] {
    auto result = run(question, text, shot, watch);
    std::unique_lock<std::mutex> guard(pending->lock);
    if (!result || pending->abandoned) {
      pending->abandoned = true;
      guard.unlock();
      // The picture goes first: once the line is in the log, nothing of the answer is left.
      if (shot) discard_shot(*shot);
      log::info("réponse tardive écartée : une question plus récente a pris sa place");
      return;
    }
    pending->result = std::move(*result);
    guard.unlock();
    pending->ended.notify_all();
  });
  std::unique_lock<std::mutex> guard(pending->lock);
  // The generation is a counter other threads move without telling: it is looked at
  // between short waits for the answer.
  while (!pending->ended.wait_for(guard, kSupersededCheck, [&] { return pending->result.has_value(); })) {
    if (!pending->settling && superseded(services, generation)) {
      pending->abandoned = true;
      return std::nullopt;
    }
  }
  return std::move(pending->result);
}

struct StepContext {
  const std::string& task;
  bool by_voice;
  std::uint32_t depth;
  std::uint64_t generation;
  std::pair<bool, std::optional<std::uint64_t>> live;
  const ScreenState& screen;
};

void outline_and_speak(const QuestionServices& services, const agent::TurnResult& turn, const StepContext& step) {
  if (step.screen.shot)
    agent::snap_point(turn.answer, *step.screen.shot, step.screen.snapshot.elements, step.screen.frame,
                      services.outline);
  if (step.by_voice) services.speak(turn.answer.text);
}

bool still_current(const QuestionServices& services, std::uint64_t generation) {
  return !services.dismissed() && !superseded(services, generation);
}

void actions_ending(const QuestionServices& services, const agent::TurnResult& turn, const StepContext& step) {
  outline_and_speak(services, turn, step);
  ActionRequest request;
  request.actions = turn.desk_actions;
  request.answer = turn.answer;
  request.shot = step.screen.shot;
  request.live = step.live;
  auto front = services.front_window();
  request.title = std::move(front.title);
  request.program = std::move(front.program);
  request.task = step.task;
  request.with_screenshot = step.screen.shot.has_value();
  request.generation = step.generation;
  const auto summary = services.run_actions(request);
  if (summary && turn.continue_task && still_current(services, step.generation)) {
    if (step.depth < kLastDepth) {
      services.sleep(kStepPause);
      // A newer question, "close" or a send-away during the pause ends the task.
      if (still_current(services, step.generation)) {
        run_step(step_text(step.depth + 2, step.task, *summary), step.task, step.by_voice, step.depth + 1, services);
        return;
      }
    } else {
      services.show(brain::PointedAnswer{i18n::pick(std::string("Je m'arrête là (5 étapes) : dis-moi si je continue."),
                                                    std::string("I'll stop here (5 steps): tell me if I should keep going.")),
                                         std::nullopt},
                    std::nullopt, std::nullopt);
      return;
    }
  }
  services.start_watch();
}

void answer_ending(const QuestionServices& services, const agent::TurnResult& turn, const StepContext& step) {
  const bool has_fill = std::any_of(turn.form_actions.begin(), turn.form_actions.end(),
                                    [](const auto& a) { return std::holds_alternative<agent::form_action::Fill>(a); });
  const bool approved = services.form_approved(step.live.first, step.live.second);
  const bool button = has_fill && !approved;
  services.show(turn.answer, step.screen.shot,
                button ? std::optional<std::string>(
                             i18n::pick(std::string("✅ Autoriser à remplir"), std::string("✅ Allow filling in")))
                       : std::nullopt);
  outline_and_speak(services, turn, step);
  if (!turn.form_actions.empty()) {
    services.fill_form(FormRequest{turn.form_actions, step.screen.snapshot.elements, step.live, button, step.screen.snapshot.window});
    return;
  }
  services.start_watch();
}

void run_step(const std::string& question, const std::string& task, bool by_voice, std::uint32_t depth,
              const QuestionServices& services) {
  const auto started = services.now();

  // 1. What the previous question left running.
  const std::uint64_t generation = services.next_question_generation();
  services.cut_intro();
  services.stop_speaking();
  services.hide_outline();
  page_events::emit(page_events::Id::thinking);

  // 2. Route.
  const auto live = services.live_conversation();
  bool previous_screen = false;
  if (live.first) {
    const auto stored = last_turn_screen();
    previous_screen = stored.screenshot && live.second && *live.second == stored.conversation;
  }
  const bool guide = services.guide_mode();
  const bool approved = services.form_approved(live.first, live.second);
  const auto route = choose_route(
      guide, approved, depth, [&] { return question_needs_screen(question, previous_screen); },
      [&] { return services.needs_screen(question); });

  // 3 to 5. Screen, program, password.
  ScreenState screen;
  if (route.screen) {
    screen = look_at_screen(services);
    // Without a walk of the window's controls, the window's own title is the one to read.
    if (screen.snapshot.title.empty()) screen.snapshot.title = std::move(screen.title);
    const bool password = shows_password(screen.snapshot, screen.program);
    // A walk given up is held to be a password on screen: nothing says there is none.
    if (password || screen.walk_given_up) {
      screen.password = true;
      if (screen.shot) services.discard_shot(*screen.shot);
      screen.shot.reset();
      screen.capture = {};
      if (password) log::info("capture gardée sur la machine : mot de passe à l'écran");
      screen.snapshot.elements.clear();
    }
  }

  // 6 to 8. The turn.
  const auto text = pipeline_text(screen.snapshot.elements, screen.password);
  util::Result<agent::TurnResult> turn = util::fail(
      i18n::pick(std::string("capture impossible : "), std::string("couldn't capture the screen: ")) +
      screen.capture.error());
  if (screen.capture) {
    auto waited = turn_while_current(services, question, text, screen.shot, generation);
    if (!waited) {
      // The turn's own thread removes the picture once its request has read it.
      log::info(std::string("question (") + (by_voice ? "voix" : "texte") +
                ") remplacée par une plus récente avant sa réponse : la réponse tardive sera écartée");
      return;
    }
    turn = std::move(*waited);
  }
  // The picture has been read by its request: it does not stay on disk.
  if (screen.shot) services.discard_shot(*screen.shot);

  // 9. One log line.
  const double seconds = std::chrono::duration<double>(services.now() - started).count();

  const std::string prefix = std::string("question (") + (by_voice ? "voix" : "texte") + ") via " +
                             services.brain_name() + " : écran " +
                             yes_no(route.screen) + " (" + route.label + "), capture " +
                             yes_no(screen.shot.has_value()) + ", " + seconds_text(seconds) + " s";
  if (!turn) {
    log::warn(prefix + ", échec : " + turn.error());
    // 10. The failure in the bubble.
    services.show_error(turn.error());
    return;
  }
  const auto count = turn->desk_actions.size() + turn->form_actions.size();
  log::info(prefix + ", ok" + (count ? ", " + std::to_string(count) + " action(s)" : std::string()));

  // 11. What the next question of this conversation reads.
  const auto live_after = services.live_conversation();
  set_last_turn_screen(TurnScreen{screen.shot.has_value() && live_after.first, live_after.second.value_or(0)});

  // 12. Without a screenshot there is nothing to point at.
  if (!screen.shot) turn->answer.point.reset();

  // 13. The endings.
  const StepContext step{task, by_voice, depth, generation, live_after, screen};
  if (!turn->desk_actions.empty() && turn->form_actions.empty()) {
    actions_ending(services, *turn, step);
  } else {
    answer_ending(services, *turn, step);
  }
}

}  // namespace

void submit_question(const std::string& text, bool by_voice) {
  // One set of services for the whole question, its endings and its further steps.
  const auto services = question_services().get();
  // A question still waiting in the bubble (an action to confirm, filling to allow) gets
  // its no at once: the user has moved on, and nothing may wait behind it.
  if (choice_pending()) supersede_question();
  if (is_go_away(text)) {
    log::info("le velorin se cache (demandé)");
    services.send_away();
    return;
  }
  services.bring_back();
  services.set_dismissed(false);
  run_step(text, text, by_voice, 0, services);
}

void supersede_question() {
  const auto services = question_services().get();
  // The generation first: the question that gets the no must already see it was replaced.
  services.next_question_generation();
  if (answer_choice(Choice::no)) log::info("question de la bulle close par une nouvelle question : non");
}

void handle_question(const std::string& question, const std::string& task, bool by_voice, std::uint32_t depth) {
  run_step(question, task, by_voice, depth, question_services().get());
}

void show_in_bubble(std::optional<brain::PointedAnswer>& pending, const std::optional<agent::Shot>& capture,
                    const std::string& text, const std::optional<machine::Confirm>& confirm) {
  const auto show = question_services().get().show;
  const auto buttons = confirm ? std::optional<std::string>(bar_label(*confirm)) : std::nullopt;
  if (pending) {
    brain::PointedAnswer answer = std::move(*pending);
    pending.reset();
    answer.text += " " + text;
    show(answer, capture, buttons);
    return;
  }
  // The line alone has no point on the screenshot.
  show(brain::PointedAnswer{text, std::nullopt}, std::nullopt, buttons);
}

}  // namespace velorin::shell_bridge
