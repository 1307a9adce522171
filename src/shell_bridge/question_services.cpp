/*
 * Supplies the defaults behind the question road's services: thin adapters that turn the road's
 * types into the calls of the brain, desk, voice, companion and page event modules. Counters and
 * the sent-away flag come from the shared state, and answers and errors leave through the bubble
 * or a page event. Where no real runner is installed, the default reports a failure or logs a
 * warning instead of pretending success. One process-wide set holds whichever functions are
 * currently wired.
 */
#include "shell_bridge/question_services.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent/form.h"
#include "brain/conversations.h"
#include "companion/companion.h"
#include "desk/win/capture.h"
#include "desk/win/desk_command.h"
#include "desk/win/monitors.h"
#include "guide.h"
#include "i18n/i18n.h"
#include "log.h"
#include "page_events/answer.h"
#include "page_events/page_events.h"
#include "shell_bridge/state.h"
#include "shell_bridge/visibility.h"
#include "util/threads.h"
#include "voice/speech.h"
#include "voice/voice.h"

namespace velorin::shell_bridge {
namespace {

// The bubble's view of an answer and of the screenshot its point lies in.
Reply reply_for(const brain::PointedAnswer& answer) {
  // The point starts out empty and is filled only when the answer carries one, so a plain text
  // answer yields a reply without a point.
  Reply reply{answer.text, std::nullopt};
  if (answer.point) reply.point = ReplyPoint{answer.point->x, answer.point->y, answer.point->label};
  return reply;
}

std::optional<CaptureInfo> capture_info(const std::optional<agent::Shot>& shot) {
  if (!shot) return std::nullopt;
  // The first four numbers are the monitor's place and size, the last two the picture's own size
  // in its pixels; they are separate fields, so keep the order.
  return CaptureInfo{shot->monitor.x, shot->monitor.y, shot->monitor.w, shot->monitor.h,
                     static_cast<std::int32_t>(shot->width), static_cast<std::int32_t>(shot->height)};
}

}  // namespace

// The shell_bridge:: prefix is needed here and in the next few functions: inside the struct the
// bare name finds the std::function member, not the free function.
std::uint64_t QuestionServices::default_question_generation() { return shell_bridge::question_generation(); }
std::uint64_t QuestionServices::default_next_question_generation() { return shell_bridge::next_question_generation(); }
bool QuestionServices::default_dismissed() { return shell_bridge::dismissed(); }
void QuestionServices::default_set_dismissed(bool away) { shell_bridge::set_dismissed(away); }

void QuestionServices::default_send_away() { shell_bridge::send_away(); }

void QuestionServices::default_bring_back() {
  // The visibility number moves before the ghost is shown, so a re-show timer still pending from
  // an earlier send_away finds another number and does nothing. The sent-away flag is not touched
  // here; it has its own service.
  touch_activity();
  next_visibility_generation();
  set_ghost_shown(true);
}

void QuestionServices::default_stop_speaking() { voice::stop_speaking(); }

void QuestionServices::default_hide_outline() {
  desk::win::send_command(desk_command::Highlight{false, 0, 0, 0, 0});
}

// Even alone, the road never drops a question silently: answers and failures reach
// the bubble.

std::pair<bool, std::optional<std::uint64_t>> QuestionServices::default_live_conversation() {
  return brain::live_conversation();
}

bool QuestionServices::default_form_approved(bool live, std::optional<std::uint64_t> id) {
  // The test of id comes first because *id may only be read when there is one; a conversation
  // without an id therefore counts as not approved.
  return id && agent::form_approved(live, *id);
}

brain::ScreenNeed QuestionServices::default_needs_screen(const std::string& question) {
  return brain::needs_screen(question);
}

util::Result<agent::Shot> QuestionServices::default_capture_screen() {
  // Fails on every call, with a text in the user's language, so a caller must be ready to go on
  // without a picture.
  return util::fail(i18n::pick("pas de capture d'écran ici", "no screen capture here"));
}

std::optional<MonitorPlace> QuestionServices::default_monitor_at(std::int32_t x, std::int32_t y) {
  const auto monitor = desk::win::monitor_at_physical(x, y);
  return MonitorPlace{monitor.left, monitor.top, monitor.scale};
}

FrontWindow QuestionServices::default_front_window() {
  auto info = desk::win::foreground_window_info();
  // Title and program are moved out of info, but its frame is left alone and can still be read
  // below.
  FrontWindow front{std::move(info.title), std::move(info.program), std::nullopt};
  // Turns a corner plus a size into two corners: x 100 and width 800 give a right edge of 900. The
  // sum is made in double so that it cannot overflow a 32-bit integer before it is rounded back.
  // Without a frame, front.frame stays empty.
  if (const auto& f = info.frame)
    front.frame = PhysicalFrame{f->x, f->y, desk::win::round_saturate(static_cast<double>(f->x) + f->width),
                                desk::win::round_saturate(static_cast<double>(f->y) + f->height)};
  return front;
}

void QuestionServices::default_discard_shot(const agent::Shot& shot) { desk::win::discard_capture(shot); }

std::optional<util::Result<agent::TurnResult>> QuestionServices::default_run_turn(
    const std::string& question, const std::string& pipeline_text, const std::optional<agent::Shot>& shot,
    const agent::TurnWatch& watch) {
  return agent::run_watched_turn(question, pipeline_text, shot, watch);
}

std::string QuestionServices::default_brain_name() { return brain::brain_name(); }

void QuestionServices::default_show(const brain::PointedAnswer& answer, const std::optional<agent::Shot>& shot,
                                    const std::optional<std::string>& confirm) {
  companion::show(reply_for(answer), capture_info(shot), confirm);
}

void QuestionServices::default_show_error(const std::string& error) {
  page_events::emit(page_events::Id::answer, page_events::answer_error(error));
}

void QuestionServices::default_outline(const agent::DeskRect& rect) {
  desk::win::send_command(desk_command::Highlight{true, rect.x, rect.y, rect.w, rect.h});
}

// A spoken question's answer is read aloud on a thread of its own.
void QuestionServices::default_speak(const std::string& text) {
  // The text is captured by copy because the thread may still be reading it after the caller's
  // string is gone.
  util::spawn("speech", [text] { voice::speak_thread(text); });
}

util::Result<std::string> QuestionServices::default_run_actions(const ActionRequest& request) {
  log::warn("actions de la réponse non lancées : aucun exécuteur en place");
  // Goes through the installed set rather than default_show, so a replaced show is honoured here
  // too. The answer is shown without a confirmation question, and the caller still gets a failure
  // because no action ran.
  question_services().get().show(request.answer, request.shot, std::nullopt);
  return util::fail("aucun exécuteur en place");
}

void QuestionServices::default_fill_form(const FormRequest&) {
  log::warn("étapes de formulaire non lancées : aucun exécuteur en place");
}

void QuestionServices::default_start_watch() { guide::start_watch(); }

void QuestionServices::default_sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

util::Wired<QuestionServices>& question_services() {
  static auto* wired = new util::Wired<QuestionServices>(QuestionServices{});  // outlives every thread
  return *wired;
}

}  // namespace velorin::shell_bridge
