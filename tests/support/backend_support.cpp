#include "support/backend_support.h"

#include "brain/conversations.h"
#include "hooks.h"
#include "i18n/i18n.h"
#include "update/http_agent.h"

namespace velorin::test {

ScriptedTransport::ScriptedTransport(Script script) {
  update::http_agent().set_transport([this, script = std::move(script)](const platform::HttpRequest& request) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    return script(request);
  });
}

ScriptedTransport::~ScriptedTransport() { update::http_agent().set_transport(platform::http_send); }

std::vector<platform::HttpRequest> ScriptedTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

platform::HttpResult ScriptedTransport::reply(int status, std::string body, platform::HttpHeaders headers) {
  platform::HttpResult result;
  result.response = platform::HttpResponse{status, std::move(headers), std::move(body)};
  return result;
}

platform::HttpResult ScriptedTransport::fail(platform::HttpErrorKind kind, std::string description) {
  platform::HttpResult result;
  result.error = {kind, std::move(description)};
  return result;
}

RecordedHooks::RecordedHooks(bool with_tray) {
  hooks::Hooks h;
  h.show_text = [this](const std::string& text) {
    std::lock_guard lock(mutex_);
    bubbles_.push_back(text);
  };
  h.open_prompt = [this](const std::string& hint, const std::string& mode) {
    std::lock_guard lock(mutex_);
    prompts_.emplace_back(hint, mode);
  };
  h.set_pending_prompt = [this](const std::string& hint, const std::string& mode) {
    std::lock_guard lock(mutex_);
    pending_.emplace_back(hint, mode);
  };
  h.wait_quiet_moment = [] {};
  h.say_with_link = [this](const std::string& text, const std::optional<std::string>& link, const std::string& button) {
    std::lock_guard lock(mutex_);
    notices_.push_back({text, link, button});
  };
  h.set_mood = [this](const std::optional<std::string>& mood) {
    std::lock_guard lock(mutex_);
    moods_.push_back(mood);
  };
  if (with_tray) {
    h.set_session_item_text = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      session_items_.push_back(text);
    };
    hooks::UpdateMenu menu;
    menu.remove = [this](const std::string& id) {
      std::lock_guard lock(mutex_);
      tray_.push_back("remove " + id);
    };
    menu.set_text = [this](const std::string& id, const std::string& text) {
      std::lock_guard lock(mutex_);
      tray_.push_back("text " + id + "=" + text);
    };
    menu.insert = [this](const std::string& id, int position) {
      std::lock_guard lock(mutex_);
      tray_.push_back("insert " + id + "@" + std::to_string(position));
    };
    h.update_menu = menu;
  }
  hooks::install(std::move(h));
}

RecordedHooks::~RecordedHooks() { hooks::install({}); }

std::vector<std::string> RecordedHooks::bubbles() const {
  std::lock_guard lock(mutex_);
  return bubbles_;
}
std::vector<std::pair<std::string, std::string>> RecordedHooks::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

std::vector<std::pair<std::string, std::string>> RecordedHooks::pending_prompts() const {
  std::lock_guard lock(mutex_);
  return pending_;
}
std::vector<RecordedHooks::Notice> RecordedHooks::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}
std::vector<std::optional<std::string>> RecordedHooks::moods() const {
  std::lock_guard lock(mutex_);
  return moods_;
}
std::vector<std::string> RecordedHooks::session_item_texts() const {
  std::lock_guard lock(mutex_);
  return session_items_;
}
std::vector<std::string> RecordedHooks::tray_operations() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

StoreClock::StoreClock(std::uint64_t start) : now_(start) {
  brain::unload_for_tests();
  brain::set_clock_for_tests([this] { return now_.load(); });
}

StoreClock::~StoreClock() {
  brain::set_clock_for_tests(nullptr);
  brain::unload_for_tests();
}

std::string ui(const std::string& french, const std::string& english) { return i18n::pick(french, english); }

}  // namespace velorin::test
