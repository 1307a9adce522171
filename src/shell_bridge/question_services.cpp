#include "shell_bridge/question_services.h"

#include "companion/companion.h"
#include "shell_bridge/events.h"
#include "shell_bridge/state.h"

namespace velorin::shell_bridge {
namespace {

// The bubble's view of an answer and of the screenshot its point lies in.
Reply reply_for(const brain::PointedAnswer& answer) {
  Reply reply{answer.text, std::nullopt};
  if (answer.point) reply.point = ReplyPoint{answer.point->x, answer.point->y, answer.point->label};
  return reply;
}

std::optional<CaptureInfo> capture_info(const std::optional<agent::Shot>& shot) {
  if (!shot) return std::nullopt;
  return CaptureInfo{shot->monitor.x, shot->monitor.y, shot->monitor.w, shot->monitor.h,
                     static_cast<std::int32_t>(shot->width), static_cast<std::int32_t>(shot->height)};
}

}  // namespace

util::Wired<QuestionServices>& question_services() {
  static auto* wired = [] {
    QuestionServices s;
    s.question_generation = [] { return question_generation(); };
    s.next_question_generation = [] { return next_question_generation(); };
    s.dismissed = [] { return dismissed(); };
    s.set_dismissed = [](bool away) { set_dismissed(away); };
    // Even alone, the road never drops a question silently: answers and failures reach
    // the bubble.
    s.emit_unit = [](const std::string& event) { emit_json(event, nullptr); };
    s.show = [](const brain::PointedAnswer& answer, const std::optional<agent::Shot>& shot,
                const std::optional<std::string>& confirm) { companion::show(reply_for(answer), capture_info(shot), confirm); };
    s.show_error = [](const std::string& error) { emit_json("answer", {{"error", error}}); };
    return new util::Wired<QuestionServices>(s);
  }();  // outlives every thread
  return *wired;
}

}  // namespace velorin::shell_bridge
