#pragma once
// Links and junctions made for a test, removed again (before the temporary folder is, so
// that its clean-up never walks through them).
#include <filesystem>
#include <string>
#include <vector>

namespace velorin::test {

class Links {
 public:
  Links() = default;
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  // A symbolic link at `at` leading to `target` (a folder or a file). Windows: made with
  // CreateSymbolicLinkW. False when this system cannot make one.
  bool symlink(const std::filesystem::path& target, const std::filesystem::path& at);
  // A junction (mount point) at `at` leading to the folder `target`, made with
  // FSCTL_SET_REPARSE_POINT; Linux has none and makes a symbolic link. False when this
  // system cannot make one.
  bool junction(const std::filesystem::path& target, const std::filesystem::path& at);

  // How the last link was made, for the test's log: "CreateSymbolicLinkW",
  // "FSCTL_SET_REPARSE_POINT", "symlink" or, under wine where those calls make nothing,
  // "wine: Unix link" (wine shows a Unix symbolic link as a reparse point).
  const std::string& last_way() const { return last_way_; }

 private:
  std::vector<std::filesystem::path> made_;
  std::string last_way_;
};

}  // namespace velorin::test
