#pragma once
// A GET whose body is handed over chunk by chunk as it arrives, for files too large
// to hold in memory. Redirects are followed; a status of 400 or more is an error.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "util/result.h"

namespace platform {

struct DownloadRequest {
  std::string url;
  std::chrono::milliseconds connect_timeout{15'000};
  // From the request's sending to the end of the reply's head.
  std::chrono::milliseconds head_timeout{30'000};
  // From the end of the head to the last body byte.
  std::chrono::milliseconds body_timeout{1'800'000};
  int max_redirects = 10;
  // A body longer than this is cut off and reported as an error.
  std::uint64_t max_bytes = UINT64_MAX;
};

// Receives each chunk in order; a failure stops the transfer at once and is
// returned as it is, so the caller can tell its own errors from the network's.
using DownloadSink = std::function<util::Status(const char* data, std::size_t size)>;

// The sink's failure as it is, or the network's (one line, the stack's own words): a
// status of 400 or more is refused with the status as its code, a time limit that ran
// out is timed_out, a body past max_bytes too_large.
util::Status http_download(const DownloadRequest& request, const DownloadSink& sink);

}  // namespace platform
