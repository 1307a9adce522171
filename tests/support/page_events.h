#pragma once
// Puts one recorder in the place of the delivery to the pages for the scope, with every
// window's page ready, so that each event sent is recorded at once with its window (and
// a bubble stamps the activity, as in the running program).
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
