/*
 * Tells where a path would really end up, even when its last parts do not exist yet. The nearest
 * existing ancestor is resolved by the system and the missing parts are put back behind it.
 */
#include "platform/links.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace fs = std::filesystem;

util::Result<PathLead> where_path_leads(const fs::path& path) {
  PathLead lead;
  fs::path probe = path.lexically_normal();
  fs::path tail;
  struct stat own {};
  for (;;) {
    if (::lstat(probe.c_str(), &own) == 0) break;
    if (!probe.has_relative_path() || probe.parent_path() == probe) return util::fail(std::strerror(errno));
    // With only /a existing, /a/b/c leaves probe at /a and tail at b/c.
    tail = tail.empty() ? probe.filename() : probe.filename() / tail;
    probe = probe.parent_path();
  }
  lead.is_link = S_ISLNK(own.st_mode);
  // Any component of the existing part, the last included.
  fs::path walked;
  for (const auto& part : probe) {
    walked /= part;
    struct stat st {};
    if (::lstat(walked.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) lead.through_link = true;
  }
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(probe.c_str(), nullptr), &std::free);
  if (!resolved) {
    const int error = errno;
    // The entry itself was found by lstat, so these errors mean a link whose target is missing or
    // loops. That is an answer, not a failure, and the path is handed back as given.
    if (lead.through_link && (error == ENOENT || error == ENOTDIR || error == ELOOP)) {
      lead.dangling = true;
      lead.real = path;
      return lead;
    }
    return util::fail(std::strerror(error));
  }
  const fs::path real(resolved.get());
  lead.real = tail.empty() ? real : real / tail;
  return lead;
}

}  // namespace platform
