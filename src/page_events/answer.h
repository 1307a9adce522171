#pragma once
// The payload of "answer", the bubble's event: built here only, so that every sender (a
// reply, a resumed conversation, a failure) hands the overlay the same keys.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velorin::page_events {

struct Answer {
  // Where the ghost points, in pixels of the picture that went with the question.
  struct Point {
    double x = 0;
    double y = 0;
    std::string label;
  };
  // The monitor the picture shows, in desk coordinates.
  struct Monitor {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
  };
  std::string text{};
  std::optional<Point> point{};
  std::int32_t width = 1;  // the picture's size; 1 without a picture
  std::int32_t height = 1;
  std::optional<Monitor> monitor{};
  std::optional<std::string> confirm{};  // the question of the action awaiting a yes
  std::optional<std::string> mood{};     // the mood this bubble takes
};

// Every key present (null where unset); a coordinate that is not a finite number is null,
// never a number the page would fly to.
nlohmann::json answer_payload(const Answer& answer);
// A conversation taken up again from the tray: its last answer alone, with no picture,
// monitor, question or mood of its own ("height", "point", "text", "width").
nlohmann::json resumed_answer_payload(const std::string& text);
// A failed answer: the page shows the text as an error.
nlohmann::json answer_error(const std::string& text);

}  // namespace velorin::page_events
