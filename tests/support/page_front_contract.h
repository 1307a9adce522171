#pragma once
// What every page host must do the same way, as data: the messages a page may send and
// the one answer each gets, the program's side of those calls, and the window operations
// by label. The Linux and the Windows host tests drive their own engine with these and
// check what came back with the same functions, so that the two hosts cannot drift.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"

namespace velorin::test::page_front {

struct CallCase {
  std::string name;
  std::string text;         // the message exactly as the page's channel carries it
  std::int64_t id = 0;      // its id; 0 when it has none the host could read
  bool refused = false;     // sent from outside the program's pages (or not as text)
  // Only a host whose answer is bound to the message itself (WebKitGTK) can answer a
  // message without a readable id, or a refused one: posting it to the page could settle
  // one of the page's own pending calls.
  bool only_where_bound = false;
  bool ok = false;
  std::string answer;       // the result (JSON) when ok, else the rejection text
};

std::vector<CallCase> call_cases();

// The program's side: "echo" answers {"v": v+1}, "fail" rejects, "twice" answers twice;
// every other name is not the program's.
bool answer_call(platform::app::PageCall call);

// How many of the calls reached the program's side (foreign and malformed ones must not).
int calls_seen();

// One answer as the page got it.
struct Answer {
  bool ok = false;
  std::string text;  // the result as compact JSON, or the rejection text
};
// A bridge reply message read back; nothing when it is not one.
std::optional<std::pair<std::int64_t, Answer>> read_reply(const nlohmann::json& message);

// Compares what each case got (by case name) with what it should; returns the problems.
// `bound`: whether the host answers through the message itself.
std::vector<std::string> check_answers(const std::map<std::string, std::vector<Answer>>& got, bool bound);

// Creates, shows, moves, sizes (and clamps) a window by label from a worker thread while
// the loop runs, then uses a label that names no window; returns the problems.
std::vector<std::string> check_window_operations();

}  // namespace velorin::test::page_front
