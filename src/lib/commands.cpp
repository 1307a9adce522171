#include "lib/commands.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "appearance/appearance.h"
#include "desk/win/desk_command.h"
#include "desk/win/desk_event.h"
#include "desk/win/monitors.h"
#include "desk/win/prompt.h"
#include "desk/win/trackers.h"
#include "i18n/i18n.h"
#include "lib/json_args.h"
#include "log.h"
#include "power.h"
#include "util/threads.h"

namespace velorin::lib {
namespace {

using nlohmann::json;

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

std::atomic<bool> overlay_asked{false};

}  // namespace

bool overlay_ready() { return overlay_asked.load(); }

bool invoke_handler(platform::app::PageCall call) {
  static const char* const kNames[] = {"place",      "ui_fit",      "ui_event",    "follow_up",  "monitor_at",
                                       "appearance", "bubble_area", "power_saver", "ui_language", "pointer"};
  if (std::find(std::begin(kNames), std::end(kNames), call.command) == std::end(kNames)) return false;

  json object = json::parse(call.arguments, nullptr, false);
  if (object.is_discarded()) object = json::object();
  const Arguments args(call.command, object);
  try {
    const std::string& command = call.command;
    if (command == "monitor_at") {
      // Monitor lookups may take a moment; the main thread answers other calls meanwhile.
      util::spawn("monitor_at", [args, reply = call.reply] {
        try {
          const std::int32_t x = args.i32("x");
          const std::int32_t y = args.i32("y");
          const auto m = desk::win::monitor_for_point(x, y);
          reply(true, compact(json::array({m.left, m.top, m.desk_width(), m.desk_height()})));
        } catch (const ArgumentError& error) {
          reply(false, error.message);
        }
      });
      return true;
    }
    if (command == "pointer") {
      overlay_asked.store(true);
      // The monitor lookup is carried out on the main thread: answer from another one.
      util::spawn("pointer", [reply = call.reply] {
        const auto at = desk::win::pointer_now();
        reply(true, at ? compact(json::array({at->x, at->y})) : compact(json(nullptr)));
      });
      return true;
    }
    json result = nullptr;
    if (command == "place") {
      const std::int32_t x = args.i32("x");
      const std::int32_t y = args.i32("y");
      desk::win::send_command(desk_command::Place{x, y});
    } else if (command == "ui_fit") {
      ui_fit(call.window, args);
    } else if (command == "ui_event") {
      ui_event(call.window, args);
    } else if (command == "follow_up") {
      follow_up(args);
    } else if (command == "appearance") {
      result = appearance::to_json(appearance::current());
    } else if (command == "bubble_area") {
      const std::int32_t x = args.i32("x");
      const std::int32_t y = args.i32("y");
      const std::int32_t width = args.i32("width");
      const std::int32_t height = args.i32("height");
      desk::win::send_command(desk_command::BubbleArea{x, y, width, height});
    } else if (command == "power_saver") {
      result = power::effective();
    } else if (command == "ui_language") {
      result = i18n::is_french() ? "fr" : "en";
    }
    call.reply(true, compact(result));
  } catch (const ArgumentError& error) {
    call.reply(false, error.message);
  }
  return true;
}

}  // namespace velorin::lib
