#pragma once
// The user's trash as this process sees it, for tests that undo through it.
#include <filesystem>

namespace velorin::test {

// On Linux GLib reads the home and data folders once per process, the first time anything
// asks: a test that runs after another whose temporary home GLib read first would find the
// trash inside a folder already deleted, and its undo would fail for that reason alone.
// For its scope this puts those folders back, and removes what it made afterwards. On
// Windows the Recycle Bin does not move with the environment: nothing to do.
class ReachableTrash {
 public:
  ReachableTrash();
  ~ReachableTrash();
  ReachableTrash(const ReachableTrash&) = delete;
  ReachableTrash& operator=(const ReachableTrash&) = delete;

 private:
  std::filesystem::path made_;  // the topmost folder made again, empty when none was missing
};

}  // namespace velorin::test
