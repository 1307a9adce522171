#pragma once
// The developer brain: the locally installed Claude command-line program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/ask.h"
#include "brain/conversations.h"

namespace velorin::brain {

struct ClaudeScreenshot {
  std::string base64;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Runs `claude` once for this question. Bounded by the backend client's whole-call
// time limit: past it the child is ended and the answer is the time-out text.
Answer ask_claude_cli(const std::string& question, const std::optional<ClaudeScreenshot>& screenshot,
                      const std::vector<Exchange>& history, const PartialCallback& partial);

// The parts of one run, exposed so they can be checked on their own.
std::string claude_input_line(const std::string& question, const std::optional<ClaudeScreenshot>& screenshot,
                              const std::vector<Exchange>& history);
std::vector<std::string> claude_arguments();
std::string claude_system_prompt();
std::filesystem::path claude_program();

}  // namespace velorin::brain
