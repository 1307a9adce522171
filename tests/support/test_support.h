#pragma once
// Shared fixtures: a temporary folder and scoped environment variables, on both systems.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velorin::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets variables for the scope and restores the old values after it.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points LOCALAPPDATA and APPDATA at a fresh temporary folder for the scope.
class DataFolders {
 public:
  DataFolders();
  std::filesystem::path local() const;    // .../local/Velorin
  std::filesystem::path roaming() const;  // .../roaming/Velorin
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& text);

}  // namespace velorin::test
