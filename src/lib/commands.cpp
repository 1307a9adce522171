#include "lib/commands.h"

#include <nlohmann/json.hpp>

#include "appearance/appearance.h"
#include "desk/win/desk_command.h"
#include "desk/win/desk_event.h"
#include "desk/win/monitors.h"
#include "desk/win/overlay_shape.h"
#include "desk/win/prompt.h"
#include "desk/win/trackers.h"
#include "i18n/i18n.h"
#include "lib/json_args.h"
#include "log.h"
#include "page_events/page_events.h"
#include "power.h"
#include "platform/app.h"
#include "util/worker.h"

namespace velorin::lib {
namespace {

using nlohmann::json;

// Calls that may wait for the worker of slow commands; past this a call is refused at once.
constexpr std::size_t kSlowCallsWaiting = 64;

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void ui_fit(const std::string& caller, const Arguments& args) {
  const double width = args.f64("width");
  const double height = args.f64("height");
  if (caller != "bar") return;
  const auto anchor = desk::win::bar_anchor();
  desk::win::place_ui_window("bar", static_cast<std::int32_t>(std::int64_t{anchor.x} - 12),
                             static_cast<std::int32_t>(std::int64_t{anchor.y} - 12), width, height);
  if (const auto bar = desk::win::window("bar")) desk::win::show_topmost(*bar);
}

void ui_event(const std::string& caller, const Arguments& args) {
  const std::string kind = args.text("kind");
  const std::string text = args.optional_text("text").value_or("");
  // Only the bar answers bubble questions and gives feedback, and only the prompt
  // submits: another page must not confirm an action in the user's place.
  const char* expected = kind == "feedback" ? "bar" : (kind == "submit" || kind == "cancel") ? "prompt" : nullptr;
  if (expected != nullptr && caller != expected) {
    log::warn("événement « " + kind + " » ignoré : envoyé par la fenêtre " + caller);
    return;
  }
  if (kind == "feedback") {
    desk::win::hide_bar_and_outline();
    desk::win::restore_foreground();
    log::info("retour : " + text);
    if (text == "bad") {
      desk::win::open_prompt(i18n::pick("Qu'est-ce qui ne va pas ?", "What's wrong?"), "question", true);
    } else if (text == "continue") {
      desk::win::open_prompt(i18n::pick("Répondre au velorin…", "Reply to the ghost…"), "question", true);
    }
    desk::win::post_event(desk_event::Feedback{text});
    return;
  }
  if (kind != "submit" && kind != "cancel") return;
  desk::win::hide_window("prompt");
  desk::win::restore_foreground();
  const std::string mode = desk::win::prompt_mode();
  if (kind == "submit" && !text.empty()) {
    log::info("saisie envoyée (" + mode.substr(0, mode.find(':')) + ")");
    if (mode == "question") {
      desk::win::post_event(desk_event::Submit{text});
    } else {
      desk::win::post_event(desk_event::Login{mode, text});
    }
    return;
  }
  if (desk::win::prompt_keep()) desk::win::post_event(desk_event::Feedback{"close"});
  desk::win::post_event(desk_event::PromptClosed{mode});
}

void follow_up(const Arguments& args) {
  const auto at = args.optional_point("at");
  const auto confirm = args.optional_text("confirm");
  const auto text = args.optional_text("text");
  desk_command::Bar bar;
  if (at) bar.content = desk_command::BarContent{confirm.value_or(""), {at->first, at->second}, text.value_or("")};
  desk::win::send_command(std::move(bar));
}

json place(const std::string&, const Arguments& args) {
  const std::int32_t x = args.i32("x");
  const std::int32_t y = args.i32("y");
  desk::win::send_command(desk_command::Place{x, y});
  return nullptr;
}

json monitor_at(const std::string&, const Arguments& args) {
  const std::int32_t x = args.i32("x");
  const std::int32_t y = args.i32("y");
  const auto m = desk::win::monitor_for_point(x, y);
  return json::array({m.left, m.top, m.desk_width(), m.desk_height()});
}

// Where the pointer is now: a page that loads after the last move would otherwise wait
// for the next one.
json pointer(const std::string&, const Arguments&) {
  const auto at = desk::win::pointer_now();
  return at ? json::array({at->x, at->y}) : json(nullptr);
}

json bubble_area(const std::string&, const Arguments& args) {
  const std::int32_t x = args.i32("x");
  const std::int32_t y = args.i32("y");
  const std::int32_t width = args.i32("width");
  const std::int32_t height = args.i32("height");
  desk::win::send_command(desk_command::BubbleArea{x, y, width, height});
  // Where the bubble shows, scrolling or not: a desktop without a compositor shows
  // only the ghost and the bubble of the overlay.
  if (const auto shown = args.optional_rect("shown"))
    desk::win::set_bubble_shown(desk::win::DeskRect{(*shown)[0], (*shown)[1], (*shown)[2], (*shown)[3]});
  return nullptr;
}

// The commands of the pages, by name. A handler reads its arguments (a missing or
// mistyped one rejects the call) and gives the reply's JSON; a handler that may take a
// moment runs on a thread of its own, so that the main thread answers other calls.
struct Command {
  const char* name;
  bool own_thread;
  json (*run)(const std::string& window, const Arguments& args);
};

const Command kCommands[] = {
    {"place", false, place},
    {"ui_fit", false, [](const std::string& window, const Arguments& args) -> json {
       ui_fit(window, args);
       return nullptr;
     }},
    {"ui_event", false, [](const std::string& window, const Arguments& args) -> json {
       ui_event(window, args);
       return nullptr;
     }},
    {"follow_up", false, [](const std::string&, const Arguments& args) -> json {
       follow_up(args);
       return nullptr;
     }},
    {"monitor_at", true, monitor_at},
    {"appearance", false, [](const std::string&, const Arguments&) -> json {
       return appearance::to_json(appearance::current());
     }},
    {"bubble_area", false, bubble_area},
    {"power_saver", false, [](const std::string&, const Arguments&) -> json { return power::effective(); }},
    {"ui_language", false, [](const std::string&, const Arguments&) -> json {
       return i18n::is_french() ? "fr" : "en";
     }},
    // The monitor lookup is carried out on the main thread: answered from the worker.
    {"pointer", true, pointer},
    // The calling page has attached its listeners: what was sent to it meanwhile follows.
    {"ready", false, [](const std::string& window, const Arguments&) -> json {
       page_events::mark_ready(window);
       return nullptr;
     }},
};

}  // namespace

bool overlay_ready() { return page_events::is_ready("overlay"); }

bool wait_overlay_ready(std::chrono::milliseconds limit) { return page_events::wait_ready("overlay", limit); }

bool invoke_handler(platform::app::PageCall call) {
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const Command& c) { return call.command == c.name; });
  if (command == std::end(kCommands)) return false;

  // The page's call was bounded in size and depth where it came in (platform/page_front),
  // before anything read it: the recursive reading below stays within those bounds.
  json object = json::parse(call.arguments, nullptr, false);
  if (object.is_discarded()) object = json::object();
  auto answer = [run = command->run, window = call.window, args = Arguments(call.command, std::move(object)),
                 reply = call.reply] {
    try {
      reply(true, compact(run(window, args)));
    } catch (const ArgumentError& error) {
      reply(false, error.message);
    }
  };
  if (command->own_thread) {
    // One worker for all of them: a flood of calls waits in a short queue or is
    // refused, never a thread each.
    static auto* slow_calls = new util::Worker(kSlowCallsWaiting);  // outlives every call
    if (!slow_calls->post(std::move(answer))) call.reply(false, "busy: too many `" + call.command + "` calls waiting");
  } else {
    answer();
  }
  return true;
}

}  // namespace velorin::lib
