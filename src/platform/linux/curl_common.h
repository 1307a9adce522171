#pragma once
// What the request transport and the streamed download share on Linux: libcurl's one-time
// set-up, the handle's owner, and the proxy exceptions.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace platform::curl {

inline void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// The local machine is never reached through a proxy; other exceptions still come from the
// environment. The text must outlive the transfer that uses it.
inline std::string no_proxy_list() {
  std::string no_proxy = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      no_proxy += ",";
      no_proxy += value;
      break;
    }
  }
  return no_proxy;
}

}  // namespace platform::curl
