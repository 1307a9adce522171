#pragma once
// Fixtures for the backend, account and conversations tests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace velorin::test {

// Puts a scripted transport under the shared HTTP client for the scope; every
// request that reaches the wire is recorded. The real transport comes back after.
class ScriptedTransport {
 public:
  using Reply = util::Result<platform::HttpResponse>;
  using Script = std::function<Reply(const platform::HttpRequest&)>;
  explicit ScriptedTransport(Script script);
  ~ScriptedTransport();
  ScriptedTransport(const ScriptedTransport&) = delete;
  ScriptedTransport& operator=(const ScriptedTransport&) = delete;
  std::vector<platform::HttpRequest> requests() const;

  static Reply reply(int status, std::string body = {}, platform::HttpHeaders headers = {});
  // A transport failure, in the stack's own words.
  static Reply fail(util::ErrorKind kind, std::string description);

 private:
  mutable std::mutex mutex_;
  std::vector<platform::HttpRequest> requests_;
};

// Records what the overlay and the tray were asked to do, for the scope.
class RecordedServices {
 public:
  explicit RecordedServices(bool with_tray = true);
  ~RecordedServices();
  RecordedServices(const RecordedServices&) = delete;
  RecordedServices& operator=(const RecordedServices&) = delete;

  struct Notice {
    std::string text;
    std::optional<std::string> link;
    std::string button;
  };
  std::vector<std::string> bubbles() const;
  std::vector<std::pair<std::string, std::string>> prompts() const;
  std::vector<std::pair<std::string, std::string>> pending_prompts() const;
  std::vector<Notice> notices() const;
  std::vector<std::optional<std::string>> moods() const;
  std::vector<std::string> session_item_texts() const;
  std::vector<std::string> tray_operations() const;  // "remove id", "text id=...", "insert id@pos"

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> bubbles_;
  std::vector<std::pair<std::string, std::string>> prompts_;
  std::vector<std::pair<std::string, std::string>> pending_;
  std::vector<Notice> notices_;
  std::vector<std::optional<std::string>> moods_;
  std::vector<std::string> session_items_;
  std::vector<std::string> tray_;
};

// A fresh conversations store read from the current data folder, with a clock
// the test moves by hand.
class StoreClock {
 public:
  explicit StoreClock(std::uint64_t start);
  ~StoreClock();
  StoreClock(const StoreClock&) = delete;
  StoreClock& operator=(const StoreClock&) = delete;
  void set(std::uint64_t now) { now_.store(now); }
  void advance(std::uint64_t ms) { now_ += ms; }
  std::uint64_t now() const { return now_.load(); }

 private:
  std::atomic<std::uint64_t> now_;
};

// The text a French or English UI would show, by the language of this run.
std::string ui(const std::string& french, const std::string& english);

}  // namespace velorin::test
