#include "platform/installed_apps.h"

#include <algorithm>
#include <chrono>

#include "platform/process.h"
#include "platform/shell.h"
#include "util/start_apps_reply.h"

namespace platform {

std::vector<InstalledApp> list_installed_apps() {
  ChildSettings child_settings;
  child_settings.program = "powershell.exe";
  child_settings.args = {"-NoProfile", "-NonInteractive", "-Command",
               "[Console]::OutputEncoding=[Text.Encoding]::UTF8; Get-StartApps | ConvertTo-Json -Compress"};
  child_settings.no_window = true;
  auto started = start_child(child_settings);
  if (!started) return {};
  auto& child = **started;
  child.close_stdin();
  // A PowerShell that never ends must not hold the lookups for ever: it is ended after
  // two minutes, the longest a lookup waits for a load. Both output streams are read in
  // turn so that neither pipe can fill up and stall the child.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string reply;
  char buffer[16384];
  bool out_open = true;
  bool err_open = true;
  bool failed = false;
  while (out_open && !failed) {
    if (std::chrono::steady_clock::now() >= deadline) {
      failed = true;
      break;
    }
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    const auto out = child.read_stdout(buffer, sizeof buffer, slice);
    if (out.ok() && *out > 0) reply.append(buffer, *out);
    if (out.ok() && *out == 0) out_open = false;
    if (!out.ok() && !out.failed_with(util::ErrorKind::timed_out)) failed = true;
    while (err_open) {
      const auto err = child.read_stderr(buffer, sizeof buffer, std::chrono::steady_clock::now());
      if (err.ok() && *err > 0) continue;
      if (!err.failed_with(util::ErrorKind::timed_out)) err_open = false;
      break;
    }
  }
  if (failed) child.kill();
  child.wait();
  const bool complete = !failed;
  if (!complete) return {};
  const auto parsed = util::parse_start_apps_reply(reply);
  if (!parsed) return {};
  std::vector<InstalledApp> apps;
  apps.reserve(parsed->size());
  for (const auto& [name, id] : *parsed) apps.push_back({name, id});
  return apps;
}

// The Start menu has no entry actions; the tray icon carries the menu.
bool app_has_action(const std::string&, const std::string&) { return false; }

util::Status open_installed_app(const std::string& id) {
  // The Start menu's AppsFolder starts an app of any kind (packaged or not) by its AppID.
  return open_target("shell:AppsFolder\\" + id);
}

}  // namespace platform
