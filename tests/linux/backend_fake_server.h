#pragma once
// An in-process stand-in for the maker's backend on 127.0.0.1 and a free port.
// It serves the endpoints the program calls, records every request, and can be
// told to answer slowly, with any status or with a broken body.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velorin::test {

struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> query;
  std::multimap<std::string, std::string> headers;  // names as the client sent them
  std::string body;
  std::size_t count(const std::string& header) const;  // lines of that header, any case
  std::optional<std::string> header(const std::string& name) const;
};

struct Scripted {
  int status = 200;
  std::string body;
  std::multimap<std::string, std::string> headers;
  std::chrono::milliseconds delay{0};
  // When set, the body is sent one byte per this interval.
  std::optional<std::chrono::milliseconds> trickle;
};

class FakeBackend {
 public:
  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  int port() const { return port_; }
  // Replaces the built-in answer of one path.
  void script(const std::string& path, Scripted answer);
  // Answers the next requests to the path in this order, each once, before any script.
  void script_once(const std::string& path, std::vector<Scripted> answers);
  std::vector<SeenRequest> requests() const;
  std::vector<SeenRequest> requests_to(const std::string& path) const;
  void stop();

  // The code the sign-in endpoint accepts, and the token it hands out.
  static constexpr const char* kCode = "123456";
  static constexpr const char* kToken = "tok-abc.123";

 private:
  Scripted answer_for(const SeenRequest& request) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Scripted> scripts_;
  mutable std::map<std::string, std::deque<Scripted>> once_;
  std::vector<SeenRequest> seen_;
};

}  // namespace velorin::test
