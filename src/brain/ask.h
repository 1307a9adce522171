#pragma once
// Putting one question to the brain: the backend when signed in, else the local
// developer brain, else the user is asked to sign in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace velorin::brain {

// The answer text, or the failure text for the bubble.
using Answer = util::Result<std::string>;

struct Screenshot {
  std::filesystem::path jpeg;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

using PartialCallback = std::function<void(const std::string& so_far)>;

enum class BrainKind { backend, developer, none };
BrainKind choose_brain();
std::string brain_name();

Answer ask(const std::string& question, const std::optional<Screenshot>& screenshot,
           const std::pair<std::uint64_t, std::string>& conversation, const PartialCallback& partial);

enum class ScreenNeed { yes, no, cannot_ask };
ScreenNeed needs_screen(const std::string& question);

struct Point {
  double x = 0;
  double y = 0;
  std::optional<std::pair<double, double>> size;
  std::string label;
};

struct PointedAnswer {
  std::string text;
  std::optional<Point> point;
};

PointedAnswer parse_point(std::string_view answer);

}  // namespace velorin::brain
