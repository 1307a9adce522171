#pragma once
// Helpers of the voice tests on both systems: a loopback HTTP file server whose
// answers the test scripts, and small zip archives made on the spot.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorin::test {

// Serves GET requests on 127.0.0.1, one connection at a time.
class FileServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // Sent after the head and this part of the body, a stall before the rest.
    std::size_t stall_after = std::string::npos;
    std::chrono::milliseconds stall{0};
  };

  FileServer();
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  void set(const std::string& path, Reply reply);
  std::string url(const std::string& path) const;
  // Every path asked for, in order.
  std::vector<std::string> requests();

 private:
  void serve();

  std::uintptr_t listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

struct ZipEntry {
  std::string name;
  std::string data;
  bool symlink = false;  // stored as a Unix symbolic link whose target is `data`
  std::string deflated = {};  // when set: `data` compressed (raw deflate), stored as such
};

// A zip archive; entries are stored uncompressed unless their deflated form is given.
std::string make_zip(const std::vector<ZipEntry>& entries);

// SHA-256 of bytes, as 64 lower-case hexadecimal digits (the test's own implementation).
std::string sha256_of(const std::string& bytes);

}  // namespace velorin::test
