#pragma once
// The last few conversations with the brain, kept in data/conversations.json.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace velorin::brain {

struct Exchange {
  std::string question;
  std::string answer;
  bool operator==(const Exchange&) const = default;
};

struct Conversation {
  std::uint64_t id = 0;
  std::vector<Exchange> exchanges;  // oldest first
  std::uint64_t last = 0;           // ms since 1970 of the last use
  bool operator==(const Conversation&) const = default;
};

inline constexpr std::size_t kMaxConversations = 3;
inline constexpr std::size_t kMaxExchanges = 50;
inline constexpr std::uint64_t kLiveForMs = 300000;
inline constexpr std::size_t kHistoryLength = 8;

std::filesystem::path conversations_path();

// The list in the file's text, or what is wrong with it.
util::Result<std::vector<Conversation>> parse_conversations(std::string_view text);
std::string conversations_json(const std::vector<Conversation>& list);

// Writes the whole list (the caller holds the store's lock). An unreadable file
// found at load time is first kept aside, so a save never destroys it.
void save_conversations(const std::vector<Conversation>& list);

std::vector<std::pair<std::uint64_t, std::string>> recent_conversations();
std::optional<std::string> resume_conversation(std::uint64_t id);
std::pair<bool, std::optional<std::uint64_t>> live_conversation();
std::pair<std::uint64_t, std::string> current_conversation(const std::string& question);
void record_exchange(std::uint64_t id, const std::string& question, const std::string& answer);
std::vector<Exchange> history();
nlohmann::json history_json(const std::vector<Exchange>& exchanges);
std::string take_chars(std::string_view text, std::size_t n);

// Milliseconds since 1970 (0 before it).
std::uint64_t now_ms();

// For tests: a fixed clock (nothing restores the system's), and forgetting the
// loaded list so the next operation reads the file again.
void set_clock_for_tests(std::function<std::uint64_t()> clock);
void unload_for_tests();

}  // namespace velorin::brain
