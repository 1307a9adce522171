#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/win32/error_facts.h"
#include "platform/win32/wide.h"
#include "util/command_line.h"

namespace platform {
namespace {

// Inheritable pipe ends exist only between their creation and CreateProcessW;
// doing both under one lock keeps a child from inheriting another child's pipes.
std::mutex spawn_mutex;

void close_handle(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The caller's environment without the removed variables, as a block for CreateProcessW.
std::wstring environment_block(const std::vector<std::string>& removed) {
  std::vector<std::wstring> names;
  for (const auto& r : removed) names.push_back(win32::widen(r));
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  if (env == nullptr) return block;
  for (const wchar_t* entry = env; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // Entries such as "=C:=C:\..." start with "=": the name is what follows up to the next "=".
    const auto eq = text.find(L'=', 1);
    const auto name = text.substr(0, eq);
    const bool drop = std::any_of(names.begin(), names.end(), [&](const auto& n) { return same_name(n, name); });
    if (!drop) {
      block.append(text);
      block.push_back(L'\0');
    }
  }
  FreeEnvironmentStringsW(env);
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

class WinChild final : public Child {
 public:
  WinChild(HANDLE process, HANDLE job, HANDLE in, HANDLE out, HANDLE err)
      : process_(process), job_(job), in_(in), out_(out), err_(err) {}
  ~WinChild() override {
    // Closing the job ends what is left in it (kill on job close).
    close_handle(job_);
    close_handle(in_);
    close_handle(out_);
    close_handle(err_);
    close_handle(process_);
  }

  util::Status write_stdin(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 16));
      if (!WriteFile(in_, bytes.data() + done, chunk, &written, nullptr)) return win32::failure("WriteFile", GetLastError());
      if (written == 0) return util::fail_call("WriteFile", 0, "failed to write whole buffer");
      done += written;
    }
    return {};
  }

  void close_stdin() override { close_handle(in_); }

  ReadResult read_stdout(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) override {
    return read_from(out_, buffer, size, deadline);
  }
  ReadResult read_stderr(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) override {
    return read_from(err_, buffer, size, deadline);
  }

  void kill() override {
    if (job_ != nullptr) TerminateJobObject(job_, 1);
    TerminateProcess(process_, 1);
  }

  int wait() override {
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return -1;
    return static_cast<int>(code);
  }

 private:
  // Anonymous pipes have no overlapped reads: wait by peeking until data, end or the
  // deadline. The output ends when the child has ended, even while something it started
  // still holds the pipe: what the child wrote is all in the pipe by then, and is read first.
  ReadResult read_from(HANDLE pipe, char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const bool ended = WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
      DWORD available = 0;
      if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
        return win32::failure("PeekNamedPipe", code);
      }
      if (available > 0) {
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, available));
        if (!ReadFile(pipe, buffer, want, &read, nullptr)) {
          const DWORD code = GetLastError();
          if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
          return win32::failure("ReadFile", code);
        }
        return std::size_t{read};
      }
      if (ended) return std::size_t{0};
      if (std::chrono::steady_clock::now() >= deadline) return read_timed_out();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  HANDLE process_;
  HANDLE job_;
  HANDLE in_, out_, err_;
};

}  // namespace

util::Result<std::unique_ptr<Child>> start_child(const ChildSettings& settings) {
  std::vector<std::string> argv{util::path_to_utf8(settings.program)};
  argv.insert(argv.end(), settings.args.begin(), settings.args.end());
  std::wstring command_line = win32::widen(util::windows_command_line(argv));
  std::wstring environment = environment_block(settings.remove_env);
  const std::wstring folder = settings.working_dir.wstring();

  std::lock_guard lock(spawn_mutex);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
         err_write = nullptr;
  const auto close_all = [&] {
    for (HANDLE* h : {&in_read, &in_write, &out_read, &out_write, &err_read, &err_write}) close_handle(*h);
  };
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    const std::string why = win32::error_text(GetLastError());
    close_all();
    return util::fail(why);
  }
  // Our ends stay with us.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION info{};
  // The child and all it starts live in one job, ended together (kill on close). No
  // breakaway flag is set, so a descendant that asks to leave the job (as a process may
  // with CREATE_BREAKAWAY_FROM_JOB) is refused and stays in it.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  // Suspended until it is in the job, so nothing it starts escapes.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (settings.no_window) flags |= CREATE_NO_WINDOW;
  const BOOL ok = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  const DWORD error = GetLastError();
  close_handle(in_read);
  close_handle(out_write);
  close_handle(err_write);
  if (!ok) {
    const std::string why = win32::error_text(error);
    close_all();
    close_handle(job);
    return util::fail(why);
  }
  // A process already in a job that forbids breaking away cannot join ours: it then
  // runs without one, ended alone.
  if (job != nullptr && !AssignProcessToJobObject(job, info.hProcess)) close_handle(job);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return std::unique_ptr<Child>(std::make_unique<WinChild>(info.hProcess, job, in_write, out_read, err_read));
}

}  // namespace platform
