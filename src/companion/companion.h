#pragma once
// The bubble: the one way any part of the program puts text in front of the user.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "page_events/answer.h"
#include "util/wiring.h"

namespace velorin {

// Where the ghost should point, in pixels of the screenshot that went with the question.
using ReplyPoint = page_events::Answer::Point;

struct Reply {
  std::string text;
  std::optional<ReplyPoint> point;
};

// The screenshot that went with a question, as far as the bubble needs it.
struct CaptureInfo {
  std::int32_t monitor_left = 0, monitor_top = 0, monitor_width = 0, monitor_height = 0;  // desk coordinates
  std::int32_t image_width = 0, image_height = 0;
};

namespace companion {

// What the bubble needs from above.
struct Services {
  // Stamps the time of the last bubble (the quiet-moment wait reads it).
  std::function<void()> touch_activity = [] {};
  // Runs after every bubble (the tray's recent conversations rebuild).
  std::function<void()> after_bubble = [] {};
};
util::Wired<Services>& services();

// The payload of "answer" for a reply (the mood given is the one this bubble takes).
nlohmann::json answer_payload(const Reply& reply, const std::optional<CaptureInfo>& capture,
                              const std::optional<std::string>& confirm, const std::optional<std::string>& mood);

// Stamps the activity, takes the pending mood and sends "answer" to every page.
void show(const Reply& reply, const std::optional<CaptureInfo>& capture = std::nullopt,
          const std::optional<std::string>& confirm = std::nullopt);

// Shortcut for a plain text bubble.
inline void show_text(const std::string& text) { show(Reply{text, std::nullopt}); }

// The mood of the next bubble ("joie", "surprise", "gene", "triste", "fier", "pensif"), or none.
void set_mood(const std::optional<std::string>& mood);

}  // namespace companion
}  // namespace velorin
