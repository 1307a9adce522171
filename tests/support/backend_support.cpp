/*
 * Test fixtures that replace process-wide hooks for the length of a scope: the constructor
 * installs lambdas into the HTTP agent, the services or the conversations store, and the
 * destructor puts things back. A call from the code under test goes through the hook into a
 * lambda, which appends to a vector the test later reads through a getter. The lambdas hold a bare
 * this pointer, so a fixture must outlive the work that can still reach its hooks. Recorders and
 * getters take the same mutex and getters return copies, so a test may read while other threads
 * are recording.
 */
#include "support/backend_support.h"

#include "brain/conversations.h"
#include "account.h"
#include "shell_bridge/sign_in.h"
#include "update/status.h"
#include "i18n/i18n.h"
#include "http/http_agent.h"

namespace velorin::test {

ScriptedTransport::ScriptedTransport(Script script) {
  http::http_agent().set_transport([this, script = std::move(script)](const platform::HttpRequest& request) {
    {
      // The inner block releases the mutex before the script runs, so a script may call requests()
      // without deadlock. Concurrent requests can run the script at the same time; one that keeps
      // state needs its own lock.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    return script(request);
  });
}

// Restores platform::http_send itself, not the transport that was set before, so these fixtures do
// not nest.
ScriptedTransport::~ScriptedTransport() { http::http_agent().set_transport(platform::http_send); }

std::vector<platform::HttpRequest> ScriptedTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedTransport::Reply ScriptedTransport::reply(int status, std::string body, platform::HttpHeaders headers) {
  // Any status is a successful Result: reply(503) still holds a response, and only fail() produces
  // the error branch.
  return platform::HttpResponse{status, std::move(headers), std::move(body)};
}

ScriptedTransport::Reply ScriptedTransport::fail(util::ErrorKind kind, std::string description) {
  return util::fail(std::move(description), kind);
}

RecordedServices::RecordedServices(bool with_tray) {
  // Account and sign-in share this recorder and open_prompt, so bubbles_ and prompts_ hold the
  // calls of both in arrival order.
  const auto show_text = [this](const std::string& text) {
    std::lock_guard lock(mutex_);
    bubbles_.push_back(text);
  };
  const auto open_prompt = [this](const std::string& hint, const std::string& mode) {
    std::lock_guard lock(mutex_);
    prompts_.emplace_back(hint, mode);
  };
  // Starting from the defaults keeps the behaviour of each member not replaced below.
  account::Services a = account::services().defaults();
  a.show_text = show_text;
  a.open_prompt = open_prompt;
  a.code_prompt = [] { return shell_bridge::code_prompt(); };
  shell_bridge::SignInServices s;
  s.show_text = show_text;
  s.open_prompt = open_prompt;
  s.set_pending_prompt = [this](const std::string& hint, const std::string& mode) {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(hint, mode);
  };
  update::Services u = update::services().defaults();
  // Returns at once, so a test does not wait for a quiet moment.
  u.wait_quiet_moment = [] {};
  u.say_with_link = [this](const std::string& text, const std::optional<std::string>& link, const std::string& button) {
    std::lock_guard lock(mutex_);
    notices_.push_back({text, link, button});
  };
  u.set_mood = [this](const std::optional<std::string>& mood) {
    std::lock_guard lock(mutex_);
    moods_.push_back(mood);
  };
  // Without a tray these hooks keep their defaults, and session_item_texts() and tray_operations()
  // stay empty.
  if (with_tray) {
    a.set_session_item_text = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      session_items_.push_back(text);
    };
    u.remove_menu_item = [this](const std::string& id) {
      std::lock_guard lock(mutex_);
      tray_.push_back("remove " + id);
    };
    u.set_menu_item_text = [this](const std::string& id, const std::string& text) {
      std::lock_guard lock(mutex_);
      tray_.push_back("text " + id + "=" + text);
    };
    u.insert_menu_item = [this](const std::string& id, int position) {
      std::lock_guard lock(mutex_);
      // The three menu hooks write to one list, which keeps their relative order; id "a" at
      // position 2 becomes "insert a@2".
      tray_.push_back("insert " + id + "@" + std::to_string(position));
    };
  }
  http::services().install({.on_too_old = [] { (void)update::on_too_old(); }});
  account::services().install(std::move(a));
  shell_bridge::sign_in_services().install(std::move(s));
  update::services().install(std::move(u));
}

RecordedServices::~RecordedServices() {
  // The resets run in the destructor body, while the mutex and vectors the lambdas use still
  // exist.
  http::services().reset();
  account::services().reset();
  shell_bridge::sign_in_services().reset();
  update::services().reset();
}
std::vector<std::string> RecordedServices::bubbles() const {
  std::lock_guard lock(mutex_);
  return bubbles_;
}
std::vector<std::pair<std::string, std::string>> RecordedServices::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

std::vector<std::pair<std::string, std::string>> RecordedServices::pending_prompts() const {
  std::lock_guard lock(mutex_);
  return pending_;
}
std::vector<RecordedServices::Notice> RecordedServices::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}
std::vector<std::optional<std::string>> RecordedServices::moods() const {
  std::lock_guard lock(mutex_);
  return moods_;
}
std::vector<std::string> RecordedServices::session_item_texts() const {
  std::lock_guard lock(mutex_);
  return session_items_;
}
std::vector<std::string> RecordedServices::tray_operations() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

StoreClock::StoreClock(std::uint64_t start) : now_(start) {
  brain::unload_for_tests();
  // The lambda reads now_ at each call, so set() and advance() show at the next read: start 1000,
  // advance(500), then 1500.
  brain::set_clock_for_tests([this] { return now_.load(); });
}

StoreClock::~StoreClock() {
  // Detached first, because the installed lambda reads now_, which dies with this object.
  brain::set_clock_for_tests(nullptr);
  brain::unload_for_tests();
}

std::string ui(const std::string& french, const std::string& english) { return i18n::pick(french, english); }

}  // namespace velorin::test
