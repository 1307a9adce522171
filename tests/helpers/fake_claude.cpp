// Stands in for the `claude` command-line program in tests. It reads its whole
// standard input, records what it was given, then plays a scripted run:
//   FAKE_CLAUDE_RECORD  file to write {"args", "cwd", "stdin", "env"} to
//   FAKE_CLAUDE_OUTPUT  file whose bytes are copied to standard output
//   FAKE_CLAUDE_STDERR  file whose bytes are copied to standard error
//   FAKE_CLAUDE_HANG    when set, sleeps for a long time instead of ending
//   FAKE_CLAUDE_EXIT    exit code (default 0)
//   FAKE_CLAUDE_LINGER  file to write a grandchild's process id to: after its
//                       output the fake leaves a grandchild holding its output and error
//                       pipes, and itself lingers instead of ending
//   FAKE_CLAUDE_SETSID  with FAKE_CLAUDE_LINGER: the grandchild leaves the process group
//                       and the session first
//   FAKE_CLAUDE_LEAVE   with FAKE_CLAUDE_LINGER: the fake itself ends after its output,
//                       leaving its grandchild orphaned
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}
std::optional<std::string> env(const char* name) {
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  if (value == nullptr) return std::nullopt;
  return utf8(value);
}
#else
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
#endif

std::filesystem::path from_utf8(const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())); }

std::string to_utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string slurp(std::istream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

void copy_file_to(const char* variable, std::FILE* out) {
  const auto path = env(variable);
  if (!path) return;
  std::ifstream in(from_utf8(*path), std::ios::binary);
  const std::string bytes = slurp(in);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
}

#ifdef _WIN32
// Starts this program again as a grandchild that holds the output and error handles
// and sleeps. It first asks to leave the job it runs in, as a program may; whether that
// was refused is written beside the id ("<id> refused" or "<id> left").
void start_lingering_grandchild(const std::string& pid_file) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  SetEnvironmentVariableW(L"FAKE_CLAUDE_GRANDCHILD", L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  bool left = true;
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup,
                      &info)) {
    left = false;
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return;
  }
  std::ofstream(from_utf8(pid_file), std::ios::binary) << info.dwProcessId << (left ? " left" : " refused");
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}
#endif

int run(const std::vector<std::string>& args) {
#ifdef _WIN32
  if (env("FAKE_CLAUDE_GRANDCHILD")) {
    Sleep(10 * 60 * 1000);
    return 0;
  }
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::string input = slurp(std::cin);
  if (const auto record = env("FAKE_CLAUDE_RECORD")) {
    nlohmann::json environment = nlohmann::json::object();
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "FAKE_CLAUDE_MARKER"}) {
      const auto value = env(name);
      environment[name] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    }
    const nlohmann::json out = {{"args", args},
                                {"cwd", to_utf8(std::filesystem::current_path())},
                                {"stdin", input},
                                {"env", environment}};
    std::ofstream(from_utf8(*record), std::ios::binary) << out.dump();
  }
#ifndef _WIN32
  // The grandchild exists (and its id is on disk) before any output is written.
  const auto linger = env("FAKE_CLAUDE_LINGER");
  if (linger) {
    const bool own_session = env("FAKE_CLAUDE_SETSID").has_value();
    int started[2];
    if (::pipe(started) != 0) return 99;
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      if (own_session) ::setsid();
      ::close(started[0]);
      ::close(started[1]);  // tells the fake the grandchild is set up
      std::this_thread::sleep_for(std::chrono::minutes(10));
      std::_Exit(0);
    }
    ::close(started[1]);
    char byte;
    while (::read(started[0], &byte, 1) > 0) {
    }
    ::close(started[0]);
    std::ofstream(from_utf8(*linger), std::ios::binary) << grandchild;
  }
#endif
#ifdef _WIN32
  const auto linger = env("FAKE_CLAUDE_LINGER");
  if (linger) start_lingering_grandchild(*linger);
#endif
  copy_file_to("FAKE_CLAUDE_STDERR", stderr);
  copy_file_to("FAKE_CLAUDE_OUTPUT", stdout);
  if (linger && !env("FAKE_CLAUDE_LEAVE")) std::this_thread::sleep_for(std::chrono::minutes(10));
  if (env("FAKE_CLAUDE_HANG")) std::this_thread::sleep_for(std::chrono::minutes(10));
  const auto code = env("FAKE_CLAUDE_EXIT");
  return code ? std::atoi(code->c_str()) : 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
