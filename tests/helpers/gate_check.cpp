// Makes the action gate testable from data. Reads JSON lines on standard input:
//   {"answer": text, "deny_list": [lines], "foreground": program name, "screenshot": bool}
// (optionally "question" and "title"), with HOME (USERPROFILE on Windows) naming the home
// folder to judge against. For each line it scans the answer's desktop actions as the
// agent turn does and, without running anything, prints one JSON line:
//   {"actions": [{"kind", "verdict": "refused", "text"} | {"kind", "verdict": "asks", "question"} | …]}
// as a fresh conversation with automatic mode off would see them. The deny list goes to a
// roaming folder of the tool's own, so the user's own list is never read or touched.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/tags.h"
#include "machine/gate.h"
#include "machine/gate_report.h"
#include "platform/env.h"
#include "paths.h"
#include "util/utf.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {
namespace fs = std::filesystem;
using namespace velorin;

// A private folder for the deny list, removed at the end.
class OwnRoaming {
 public:
  OwnRoaming() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("velorin-gate-check-" + std::to_string(stamp));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    platform::set_env_var("APPDATA", util::path_to_utf8(dir_));
  }
  ~OwnRoaming() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  OwnRoaming(const OwnRoaming&) = delete;
  OwnRoaming& operator=(const OwnRoaming&) = delete;

 private:
  fs::path dir_;
};

nlohmann::json judge(const nlohmann::json& input) {
  std::string deny;
  if (input.contains("deny_list")) {
    for (const auto& line : input.at("deny_list")) deny += line.get<std::string>() + "\n";
  }
  std::error_code ec;
  fs::remove(machine::deny_list_path(), ec);
  if (!deny.empty()) {
    const auto saved = velorin::paths::save_private(machine::deny_list_path(), deny);
    if (!saved) return {{"error", saved.error()}};
  }
  machine::ActionContext context;
  context.program = input.value("foreground", "");
  context.with_screenshot = input.value("screenshot", false);
  context.question = input.value("question", "");
  context.title = input.value("title", "");
  auto scan = agent::scan_action_tags(input.at("answer").get<std::string>());
  return machine::gate_verdicts(std::move(scan.actions), context);
}

}  // namespace

int main() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  OwnRoaming roaming;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string output;
    try {
      output = judge(nlohmann::json::parse(line)).dump();
    } catch (const nlohmann::json::exception& error) {
      output = nlohmann::json{{"error", error.what()}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::cout << output << '\n' << std::flush;
  }
  return 0;
}
