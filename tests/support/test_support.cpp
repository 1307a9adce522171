/*
 * Gives tests a folder of their own and environment variables that go back to their old values.
 * DataFolders joins the two: its env_ is declared after dir_ and so destroyed first, which
 * restores the variables before the folder they point into is removed.
 */
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/env.h"
#include "util/utf.h"

namespace velorin::test {

TempDir::TempDir() {
  // Separates folders made by this process within the same clock tick.
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = std::filesystem::temp_directory_path() /
          ("velorin-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test must not stop the clean-up.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // Errors go into ec because a destructor must not throw.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
  // Newest first: a variable set twice was saved twice, and its oldest value has to be written
  // last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) platform::set_env_var(it->first, it->second);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Saved before the change; an unset variable is kept as an empty optional.
  saved_.emplace_back(name, platform::env_var(name));
  platform::set_env_var(name, value);
}

DataFolders::DataFolders() {
  env_.set("LOCALAPPDATA", util::path_to_utf8(dir_.path() / "local"));
  env_.set("APPDATA", util::path_to_utf8(dir_.path() / "roaming"));
}

std::filesystem::path DataFolders::local() const { return dir_.path() / "local" / "Velorin"; }
std::filesystem::path DataFolders::roaming() const { return dir_.path() / "roaming" / "Velorin"; }

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  // Creates the parent folders, so a test can write to a nested path directly.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace velorin::test
