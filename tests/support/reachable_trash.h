#pragma once
// The user's trash as this process sees it, for tests that undo through it.
#include <filesystem>
#include <string>

namespace velorin::test {

// On Linux GLib reads the home and data folders once per process, the first time anything
// asks: a test that runs after another whose temporary home GLib read first would find the
// trash inside a folder already deleted, and its undo would fail for that reason alone.
// For its scope this puts those folders back, and removes what it made afterwards. On
// Windows the Recycle Bin does not move with the environment, but an item goes there only
// when the system can say the bin keeps it: by the shell's word, or by a size limit set
// for the drive's bin. Wine's shell gives no word and its registry sets no limit, so for
// its scope this sets one for the temporary folder's drive where none is set, as Windows
// does for its drives, and removes it afterwards.
class ReachableTrash {
 public:
  ReachableTrash();
  ~ReachableTrash();
  ReachableTrash(const ReachableTrash&) = delete;
  ReachableTrash& operator=(const ReachableTrash&) = delete;

 private:
  std::filesystem::path made_;  // the topmost folder made again, empty when none was missing
  std::wstring limit_key_;      // the bin settings key whose limit this set, empty when none
};

}  // namespace velorin::test
