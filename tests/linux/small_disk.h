#pragma once
// A small tmpfs mounted over a folder, in a mount namespace of the calling thread's own so
// that nothing outside the test sees it; the thread goes back to its namespace after.
// Mounting needs root: `mounted()` says whether it took.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace velorin::test {

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, const char* size) : where_(where) {
    original_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || ::unshare(CLONE_NEWNS) != 0) return;
    unshared_ = true;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = std::string("size=") + size + ",mode=0700";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    if (unshared_) static_cast<void>(::setns(original_, CLONE_NEWNS));
    if (original_ >= 0) ::close(original_);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  int original_ = -1;
  bool unshared_ = false;
  bool mounted_ = false;
};

}  // namespace velorin::test
