// The real Windows HTTP stack (WinHTTP) against a small loopback server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/backend_support.h"
#include "http/http_agent.h"

namespace velorin {
namespace {

// Serves one request per connection; the handler gets the raw request head and
// body and returns the raw reply (or sleeps first).
class LoopbackServer {
 public:
  using Handler = std::function<std::string(const std::string& head, const std::string& body)>;
  // The port stays zero in the address, so the system picks a free one and test runs don't
  // collide. Listening begins before the thread starts, so a client may connect as soon as the
  // constructor returns: its connection waits in the queue until serve() accepts it.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    int size = sizeof address;
    // Reads the address back after bind, the first moment at which the chosen port is known.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ is set. The members declared after thread_ are already built
    // too, since all of them are initialised before the constructor body runs.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: closing the listener makes a blocked accept fail, which ends serve(), and
  // only then can join return. A handler that is still running is waited for, so a sleeping one
  // delays the end of its test.
  ~LoopbackServer() {
    stopping_ = true;
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }
  // Returns a copy under the lock. A head is stored before its reply is sent, so a client that has
  // its reply will find its request here.
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  // Connections are served one after another on a single thread, so heads_ keeps the order in
  // which they were accepted, and a slow handler holds up the connections behind it.
  void serve() {
    while (!stopping_) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string data;
      char buffer[4096];
      std::size_t head_end;
      // TCP may split the head over several reads or join it with the start of the body, so
      // reading goes on until the blank line shows up in what has been gathered.
      while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, n);
      }
      // The peer closed, or reading failed, before a full head came: nothing is recorded and the
      // handler isn't called.
      if (head_end == std::string::npos) {
        closesocket(client);
        continue;
      }
      const std::string head = data.substr(0, head_end);
      std::string body = data.substr(head_end + 4);
      std::size_t length = 0;
      std::string lower = head;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Lowering keeps the length, so a position found in the lowered copy also fits the head. The
      // 15 skips "content-length:", and stoul passes over the space and stops at the first
      // non-digit. Without this header the length stays 0 and no more body is read.
      if (const auto at = lower.find("content-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 15));
      while (body.size() < length) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        body.append(buffer, n);
      }
      {
        // The inner block frees the lock before the handler runs, so heads() doesn't have to wait
        // for a slow reply.
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      const std::string reply = handler_(head, body);
      send(client, reply.data(), static_cast<int>(reply.size()), 0);
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  }

  Handler handler_;
  SOCKET listener_;
  int port_ = 0;
  // Written by the destroying thread and read by the serving one, hence atomic.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

// Each line in extra must end with its own CRLF, because the blank line that closes the head
// follows it directly.
std::string reply(int status, const std::string& body, const std::string& extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Counts the header lines with this name, which must be given in lower case. The CRLF in front and
// the colon behind make it match whole names: "x-authorization:" doesn't count as "authorization",
// nor does the word inside a value.
std::size_t count_lines(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t n = 0;
  for (auto at = lower.find("\r\n" + name + ":"); at != std::string::npos; at = lower.find("\r\n" + name + ":", at + 1)) ++n;
  return n;
}

TEST(WinHttpTransport, SendsHeadersOnceReadsRepliesAndFollowsRulesOnRedirects) {
  // Captured by reference because the number exists only once the server has been built. It is set
  // before the first request, and the handler reads it only for /away and /start.
  int port = 0;
  LoopbackServer server([&](const std::string& head, const std::string& body) {
    if (head.rfind("POST /ask", 0) == 0) return reply(307, "", "Location: /moved\r\n");
    // Sends the received body back, so the test can see that it survived the redirect.
    if (head.rfind("POST /moved", 0) == 0) return reply(200, body, "Set-Auth-Token: tok 1\r\n");
    if (head.rfind("POST /away", 0) == 0)
      return reply(307, "", "Location: http://localhost:" + std::to_string(port) + "/moved\r\n");
    if (head.rfind("GET /start", 0) == 0)
      return reply(302, "", "Location: http://localhost:" + std::to_string(port) + "/landed\r\n");
    if (head.rfind("GET /landed", 0) == 0) return reply(200, "{}");
    return reply(404, "{}");
  });
  port = server.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto& agent = http::http_agent();
  // 307 on the same origin: method, body and credentials kept.
  const auto moved = agent.post_json(base + "/ask", {{"q", "é"}}, {{"Authorization", "Bearer secret"}});
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->body, R"({"q":"é"})");
  EXPECT_EQ(moved->header("set-auth-token"), std::string("tok 1"));
  // 307 to another origin would carry the body there: not followed.
  EXPECT_FALSE(agent.post_json(base + "/away", {{"q", "secret"}}, {{"Authorization", "Bearer secret"}}).ok());
  // 302 to another origin: followed as a GET without the credentials.
  ASSERT_TRUE(agent.get(base + "/start", {}, {{"Authorization", "Bearer secret"}}).ok());
  const auto missing = agent.get(base + "/nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "http status: 404");
  EXPECT_EQ(http::failed_status(missing.failure()), 404);

  const auto heads = server.heads();
  // The count is a check as well: had /away been followed, a second /moved would make it seven.
  ASSERT_EQ(heads.size(), 6u);  // /ask, /moved, /away, /start, /landed, /nothing
  for (const auto& head : heads) {
    // Holds for the redirected requests too: the agent's own headers are neither lost nor doubled
    // on the second hop.
    EXPECT_EQ(count_lines(head, "x-velorin-version"), 1u) << head;
    EXPECT_EQ(count_lines(head, "x-velorin-os"), 1u) << head;
    EXPECT_NE(head.find("x-velorin-os: windows"), std::string::npos) << head;
  }
  EXPECT_EQ(count_lines(heads[0], "authorization"), 1u);
  EXPECT_EQ(count_lines(heads[1], "authorization"), 1u);  // the same origin
  EXPECT_EQ(heads[4].rfind("GET /landed", 0), 0u) << heads[4];
  EXPECT_EQ(count_lines(heads[4], "authorization"), 0u);  // another host after the redirect
}

// Tests both sides of the limit: one byte over is refused with an error of its own kind, while
// exactly kMaxReplyBytes comes through whole.
TEST(WinHttpTransport, RepliesPastTheLimitArePassedOver) {
  LoopbackServer server([](const std::string& head, const std::string&) {
    if (head.rfind("GET /big", 0) == 0) return reply(200, std::string(platform::kMaxReplyBytes + 1, 'x'));
    return reply(200, std::string(platform::kMaxReplyBytes, 'y'));
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const auto big = http::http_agent().get(base + "/big");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "reply larger than " + std::to_string(platform::kMaxReplyBytes) + " bytes");
  EXPECT_TRUE(big.failed_with(util::ErrorKind::too_large));
  const auto fits = http::http_agent().get(base + "/fits");
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->body.size(), platform::kMaxReplyBytes);
}

TEST(WinHttpTransport, SlowServerEndsInTheTimeOut) {
  LoopbackServer server([](const std::string&, const std::string&) {
    // Longer than both times set below, so the reply can't arrive first. The server's destructor
    // waits for this sleep, so the test lasts about 2.5 seconds even though the request ends
    // sooner.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a slow server is the behaviour
    return reply(200, "{}");
  });
  auto& agent = http::http_agent();
  agent.set_timeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(1000));
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = agent.get("http://127.0.0.1:" + std::to_string(server.port()) + "/slow");
  const auto took = std::chrono::steady_clock::now() - start;
  // Done before the first ASSERT, which leaves the test at once on failure and would keep the
  // short times on the agent for later requests.
  agent.set_timeouts(std::chrono::seconds(10), std::chrono::seconds(90));
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.failed_with(util::ErrorKind::timed_out)) << outcome.error();
  // Below the server's 2500 ms, so passing shows that the call ended by itself and not because the
  // reply came.
  EXPECT_LT(took, std::chrono::milliseconds(2400));
}

}  // namespace
}  // namespace velorin
