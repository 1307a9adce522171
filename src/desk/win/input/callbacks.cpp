#include "desk/win/input/callbacks.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "desk/win/input/keys.h"
#include "desk/win/input/terminals.h"
#include "desk/win/monitors.h"
#include "i18n/i18n.h"
#include "platform/input.h"
#include "util/utf.h"

namespace velorin::desk::win::input {
namespace {

// What the input layer's failure means to the user.
std::string input_failure_text(const util::Error& failure) {
  if (failure.kind == util::ErrorKind::not_found)
    return i18n::pick("pas d'écran auquel envoyer la saisie", "no screen to send the input to");
  return i18n::pick("Windows a bloqué la saisie (la fenêtre est peut-être lancée en administrateur)",
                    "Windows blocked the input (the window may be running as administrator)");
}

std::string wrap(const char* french, const char* english, const std::string& inner) {
  return i18n::pick(french, english) + inner;
}

}  // namespace

std::pair<std::int32_t, std::int32_t> image_to_desk(const CaptureFrame& frame, double x, double y) {
  const double dx = frame.origin_x + x * frame.monitor_width / frame.image_width;
  const double dy = frame.origin_y + y * frame.monitor_height / frame.image_height;
  return {round_saturate(dx), round_saturate(dy)};
}

ScreenRect click_outline(const CaptureFrame& frame, double x, double y) {
  const auto [dx, dy] = image_to_desk(frame, x, y);
  return {dx - 30, dy - 18, dx + 30, dy + 18};
}

util::Status click_at(const std::optional<CaptureFrame>& capture, double x, double y, const OwnWindows& own_windows) {
  if (!capture || capture->image_width == 0 || capture->image_height == 0)
    return util::fail(i18n::pick("pas de capture : je ne sais pas où cliquer", "no screenshot: I don't know where to click"));
  const auto [dx, dy] = image_to_desk(*capture, x, y);
  const Monitor monitor = monitor_for_point(dx, dy);
  const platform::Point point = desk_to_physical(monitor, dx, dy);
  const char* prefix_fr = "clic impossible : ";
  const char* prefix_en = "couldn't click: ";
  if (own_windows) {
    for (const ScreenRect& r : own_windows()) {
      if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
        return util::fail(wrap(prefix_fr, prefix_en,
                               i18n::pick("je ne clique jamais sur mes propres boutons", "I never click my own buttons")));
    }
  }
  if (auto status = platform::input::click(point.x, point.y); !status)
    return util::fail(wrap(prefix_fr, prefix_en, input_failure_text(status.failure())));
  return {};
}

util::Status check_focus_for_keys() {
  const auto focused = platform::input::focused_program();
  if (focused && is_terminal(*focused))
    return util::fail(i18n::pick(
        "je n'envoie pas de touches à un terminal : ce serait lancer une commande. Demande-moi la commande, je te la montrerai",
        "I don't send keys to a terminal: that would run a command. Ask me for the command and I'll show it to you"));
  return {};
}

util::Status press_keys(std::string_view combo) {
  const char* prefix_fr = "touches impossibles : ";
  const char* prefix_en = "couldn't press the keys: ";
  auto parts = parse_combination(combo);
  if (!parts) return util::fail(wrap(prefix_fr, prefix_en, parts.error()));
  for (const auto& part : *parts) {
    if (part.virtual_key == 0 && !platform::input::layout_has_character(part.character)) {
      std::u16string unit(1, static_cast<char16_t>(part.character));
      return util::fail(wrap(prefix_fr, prefix_en,
                             i18n::pick("touche inconnue : ", "unknown key: ") + util::utf16_to_utf8(unit)));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // The focus is read after the wait, right before the keys go out: a terminal that an
  // earlier action opened has had the time to come to the front.
  if (auto refusal = check_focus_for_keys(); !refusal) return util::fail(wrap(prefix_fr, prefix_en, refusal.error()));
  if (auto status = platform::input::press_keys(*parts); !status)
    return util::fail(wrap(prefix_fr, prefix_en, input_failure_text(status.failure())));
  return {};
}

util::Status type_text(std::string_view text) {
  const char* prefix_fr = "saisie impossible : ";
  const char* prefix_en = "couldn't type: ";
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  if (auto refusal = check_focus_for_keys(); !refusal) return util::fail(wrap(prefix_fr, prefix_en, refusal.error()));
  if (auto status = platform::input::type_text(text); !status)
    return util::fail(wrap(prefix_fr, prefix_en, input_failure_text(status.failure())));
  return {};
}

}  // namespace velorin::desk::win::input
