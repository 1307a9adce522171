/*
 * Turns an Answer into the JSON object for the bubble, and builds the smaller payloads of a
 * resumed conversation and of a failure.
 */
#include "page_events/answer.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace velorin::page_events {

namespace {

// The JSON library would hold NaN as a number and write null only when dumped; converting here
// makes the value null from the start.
nlohmann::json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json answer_payload(const Answer& answer) {
  nlohmann::json payload = nlohmann::json::object();
  payload["text"] = answer.text;
  // Point and monitor are arrays read by position, so their order matters: x 10, y NaN and label
  // "Save" give [10.0, null, "Save"].
  payload["point"] = answer.point ? nlohmann::json::array({finite_or_null(answer.point->x),
                                                           finite_or_null(answer.point->y), answer.point->label})
                                  : nlohmann::json(nullptr);
  payload["width"] = answer.width;
  payload["height"] = answer.height;
  payload["monitor"] = answer.monitor ? nlohmann::json::array({answer.monitor->left, answer.monitor->top,
                                                               answer.monitor->width, answer.monitor->height})
                                      : nlohmann::json(nullptr);
  payload["confirm"] = or_null(answer.confirm);
  payload["mood"] = or_null(answer.mood);
  return payload;
}

nlohmann::json resumed_answer_payload(const std::string& text) {
  // Width and height of 1 match the defaults of an Answer without a picture.
  return nlohmann::json{{"height", 1}, {"point", nullptr}, {"text", text}, {"width", 1}};
}

nlohmann::json answer_error(const std::string& text) { return nlohmann::json{{"error", text}}; }

}  // namespace velorin::page_events
