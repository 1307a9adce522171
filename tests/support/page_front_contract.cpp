/*
 * Holds the contract that both page hosts are tested against. A host test sends the texts of
 * call_cases() through its engine with answer_call() as the program's side, turns what the page
 * got into answers with read_reply(), and hands them to check_answers() by case name.
 * check_window_operations() is separate and drives the window calls directly. Both checks return
 * sentences instead of failing, so an empty list means the host behaved.
 */
#include "support/page_front_contract.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait.h"

namespace velorin::test::page_front {
namespace {

using nlohmann::json;
namespace app = platform::app;

// Counts up for the life of the process and is not reset, so a test compares it with the number of
// calls it expects in total. Atomic because it can be read from another thread than the one that
// takes calls.
std::atomic<int> g_calls{0};

// Waits for a condition of the loop's thread, checked every few milliseconds, with a bound.
bool eventually(const std::function<bool()>& condition) { return test::wait_until(condition, std::chrono::seconds(20)); }

}  // namespace

std::vector<CallCase> call_cases() {
  // Balanced brackets nested 100000 levels deep: well-formed JSON, so a refusal has to come from
  // the host's limits and not from a syntax error.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The padding alone reaches the byte limit; the id, command and braces around it push the
  // message over.
  const std::string pad(app::kMaxCallBytes, 'p');
  return {
      {.name = "ok", .text = R"({"id":11,"cmd":"echo","args":{"v":41}})", .id = 11, .ok = true, .answer = R"({"v":42})"},
      {.name = "error", .text = R"({"id":12,"cmd":"fail","args":{}})", .id = 12, .answer = "it failed"},
      {.name = "unknown command", .text = R"({"id":13,"cmd":"nope","args":{}})", .id = 13,
       .answer = "command nope not found"},
      {.name = "answered twice", .text = R"({"id":14,"cmd":"twice","args":{}})", .id = 14, .ok = true,
       .answer = R"("first")"},
      {.name = "malformed", .text = R"({"id":15,"cmd":7})", .id = 15, .answer = "malformed call"},
      {.name = "too large", .text = R"({"id":16,"cmd":"echo","args":{"pad":")" + pad + R"("}})", .id = 16,
       .answer = "call too large or too deeply nested"},
      {.name = "too deep", .text = R"({"id":17,"cmd":"echo","args":{"v":)" + deep + "}}", .id = 17,
       .answer = "call too large or too deeply nested"},
      {.name = "not a call", .text = "not a call", .only_where_bound = true, .answer = "malformed call"},
      {.name = "refused", .text = R"({"id":18,"cmd":"echo","args":{"v":1}})", .id = 18, .refused = true,
       .only_where_bound = true, .answer = "refused"},
  };
}

// Returns true when the command is the program's and false otherwise, which leaves the reply to
// the host: the case "nope" expects "command nope not found" although nothing here says so.
bool answer_call(app::PageCall call) {
  ++g_calls;
  if (call.command == "echo") {
    // Parsed before the thread starts, which then needs just the number. A missing "v" counts as
    // 0; the "ok" case sends 41 and expects 42.
    const json args = json::parse(call.arguments);
    // From another thread, as the slow commands answer.
    std::thread([call, v = args.value("v", 0)] { call.reply(true, json{{"v", v + 1}}.dump()); }).detach();
    return true;
  }
  if (call.command == "fail") {
    call.reply(false, "it failed");
    return true;
  }
  // The host has to drop the second reply: check_answers() reports a case that was answered two
  // times.
  if (call.command == "twice") {
    call.reply(true, R"("first")");
    call.reply(true, R"("second")");
    return true;
  }
  return false;
}

int calls_seen() { return g_calls.load(); }

// The id must be a whole number, otherwise the message is no reply. A result is dumped back to
// compact JSON, so the string first becomes "first" with its quotes, as the case table has it. A
// success without a result reads as null, a failure without an error as empty text.
std::optional<std::pair<std::int64_t, Answer>> read_reply(const json& message) {
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) return std::nullopt;
  Answer answer;
  answer.ok = message.value("ok", false);
  answer.text = answer.ok ? message.value("result", json()).dump() : message.value("error", "");
  return std::make_pair(message["id"].get<std::int64_t>(), answer);
}

// Each name maps to a list so that repeated answers can be counted; a name absent from the map
// counts as zero answers.
std::vector<std::string> check_answers(const std::map<std::string, std::vector<Answer>>& got, bool bound) {
  std::vector<std::string> problems;
  for (const auto& c : call_cases()) {
    const auto it = got.find(c.name);
    const std::size_t answers = it == got.end() ? 0 : it->second.size();
    const bool answered = bound || !c.only_where_bound;
    if (!answered) {
      if (answers != 0) problems.push_back(c.name + ": answered, though no answer can reach only its sender");
      continue;
    }
    if (answers != 1) {
      problems.push_back(c.name + ": answered " + std::to_string(answers) + " times");
      continue;
    }
    const Answer& a = it->second.front();
    if (a.ok != c.ok || a.text != c.answer)
      problems.push_back(c.name + ": got " + (a.ok ? "ok " : "error ") + a.text.substr(0, 200));
  }
  return problems;
}

std::vector<std::string> check_window_operations() {
  std::vector<std::string> problems;
  app::WindowSettings settings;
  settings.label = "contract";
  settings.title = "velorin-contract";
  settings.page = "/contract.html";
  settings.width = 120;
  settings.height = 80;
  // Without the window none of the later steps means anything, so this problem is returned alone.
  if (const auto created = app::create_window(settings); !created) return {"create: " + created.error()};
  if (app::create_window(settings)) problems.push_back("create: a second window took the same label");
  if (!app::window_exists("contract") || !app::native_handle("contract")) problems.push_back("create: no window");
  if (app::is_visible("contract")) problems.push_back("create: the window is shown at once");
  app::show("contract");
  if (!eventually([] { return app::is_visible("contract"); })) problems.push_back("show: not visible");
  app::set_position("contract", 37, 23);
  if (!eventually([] {
        const auto rect = app::window_rect("contract");
        return rect && rect->x == 37 && rect->y == 23;
      }))
    problems.push_back("move: not at 37,23");
  // The last two numbers are the size after clamping, each side on its own: -40x60 must become
  // 1x60.
  struct Size {
    std::int32_t width, height, expected_width, expected_height;
  };
  // One rule for every host: a window is never smaller than one pixel either way.
  for (const Size size : {Size{150, 90, 150, 90}, Size{0, 0, 1, 1}, Size{-40, 60, 1, 60}, Size{70, -1, 70, 1}}) {
    app::set_size("contract", size.width, size.height);
    if (!eventually([&] {
          const auto rect = app::window_rect("contract");
          return rect && rect->width == size.expected_width && rect->height == size.expected_height;
        })) {
      // Read again because the rectangle seen by the polling lambda is gone; this one is for the
      // message.
      const auto rect = app::window_rect("contract");
      problems.push_back("resize " + std::to_string(size.width) + "x" + std::to_string(size.height) + ": got " +
                         (rect ? std::to_string(rect->width) + "x" + std::to_string(rect->height) : "nothing"));
    }
  }
  app::hide("contract");
  if (!eventually([] { return !app::is_visible("contract"); })) problems.push_back("hide: still visible");

  // A label that names no window: every operation is harmless and finds nothing.
  app::show("gone");
  app::set_position("gone", 1, 1);
  app::set_size("gone", 1, 1);
  app::focus("gone");
  if (app::window_exists("gone") || app::is_visible("gone") || app::window_rect("gone") || app::native_handle("gone"))
    problems.push_back("a label without a window found one");
  return problems;
}

}  // namespace velorin::test::page_front
