#pragma once
// Puts one recorder in the place of the page-event delivery of every module that sends
// events to the pages (the same services lib::wire installs), for the scope.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velorin::test {

class PageEvents {
 public:
  using Sink = std::function<void(const std::string& event, const nlohmann::json& payload,
                                  const std::optional<std::string>& target)>;
  explicit PageEvents(Sink sink);
  ~PageEvents();
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;
};

}  // namespace velorin::test
