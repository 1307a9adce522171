/*
 * Runs an HTTP server on a loopback port inside the test process and passes its GET and POST
 * requests to one handler. The handler copies the request into a SeenRequest, records it, asks
 * answer_for for the reply and sends it at the scripted pace. Tests add scripts and read the
 * records from their own thread while handlers run on the server's, so scripts, queues and records
 * share one mutex.
 */
#include "backend_fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace velorin::test {
namespace {

// The size check comes first because std::equal reads as many characters of b as a has. The casts
// keep tolower defined for bytes above 127.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::size_t SeenRequest::count(const std::string& name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

// The plain multimap looks names up case-sensitively, hence the scan. Of repeated names it returns
// the first in key order; count is what shows duplicates.
std::optional<std::string> SeenRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (same_name(k, name)) return v;
  }
  return std::nullopt;
}

FakeBackend::FakeBackend() : server_(std::make_unique<httplib::Server>()) {
  const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.path, {}, {}, req.body};
    for (const auto& [k, v] : req.params) seen.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
    Scripted answer;
    {
      // Recorded before any delay, so the request is seen even when the client gives up waiting.
      // The lock must end with this block: answer_for takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
    }
    answer = answer_for(seen);
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);  // a slow backend is the behaviour
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    if (answer.trickle) {
      const auto body = answer.body;
      const auto interval = *answer.trickle;
      // The provider runs after this handler returns, so it captures copies of body and interval.
      // offset counts the bytes already sent: a 26-byte body at 100 ms each takes about 2.6 s.
      res.set_chunked_content_provider("application/json", [body, interval](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(interval);  // a trickling backend is the behaviour
        return sink.write(body.data() + offset, 1);
      });
    } else {
      res.set_content(answer.body, "application/json");
    }
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  // Binding here, before the thread starts, means port_ is set once and url() works as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeBackend::~FakeBackend() { stop(); }

void FakeBackend::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeBackend::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeBackend::script(const std::string& path, Scripted answer) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(answer);
}

void FakeBackend::script_once(const std::string& path, std::vector<Scripted> answers) {
  std::lock_guard lock(mutex_);
  auto& queue = once_[path];
  for (auto& answer : answers) queue.push_back(std::move(answer));
}

std::vector<SeenRequest> FakeBackend::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<SeenRequest> FakeBackend::requests_to(const std::string& path) const {
  std::vector<SeenRequest> out;
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

Scripted FakeBackend::answer_for(const SeenRequest& request) const {
  {
    std::lock_guard lock(mutex_);
    // A used-up queue stays in the map, empty; the emptiness test lets the path fall back to its
    // script, then to the built-in answers.
    if (auto queued = once_.find(request.path); queued != once_.end() && !queued->second.empty()) {
      Scripted next = std::move(queued->second.front());
      queued->second.pop_front();
      return next;
    }
    if (const auto it = scripts_.find(request.path); it != scripts_.end()) return it->second;
  }
  const auto json = [](const nlohmann::json& value) { return Scripted{200, value.dump(), {}, {}, {}}; };
  if (request.path == "/me") return json({{"email", "ada@example.com"}, {"plan", "pro"}, {"used", 3}, {"limit", 500}});
  if (request.path == "/app/status") return json({{"latest", "0.1.13"}, {"update", {{"available", false}}}});
  if (request.path == "/api/auth/email-otp/send-verification-otp") return json(nlohmann::json::object());
  if (request.path == "/api/auth/sign-in/email-otp") {
    // With exceptions off, an unreadable body parses to a discarded value, which is not an object,
    // so it ends in the 401 like a wrong code.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.value("otp", "") == kCode) return Scripted{200, "{}", {{"set-auth-token", kToken}}, {}, {}};
    return Scripted{401, R"({"error":"bad code"})", {}, {}, {}};
  }
  if (request.path == "/api/auth/sign-out") return json(nlohmann::json::object());
  if (request.path == "/ask") return json({{"text", "Bonjour [POINT:10,20:ici]"}});
  if (request.path == "/needs-screen") return json({{"screen", false}});
  return Scripted{404, "{}", {}, {}, {}};
}

}  // namespace velorin::test
