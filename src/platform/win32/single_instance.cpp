/*
 * Passes a later launch's arguments and working directory to the instance already running. The
 * sender finds the other instance's message-only window by a class name both derive from the
 * identifier, then sends JSON in a WM_COPYDATA message along with a window of its own. From that
 * window the receiving side can check the user and session with same_user_and_session and read the
 * content with decode_hand_over. Both sides must use the same identifier, or the window is not
 * found.
 */
#include "platform/win32/single_instance.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/win32/wide.h"

namespace platform::win32 {
namespace {

// Backslashes would open a sub-namespace in an object name; the identifier needs none.
std::wstring sanitised(std::string_view identifier) {
  // "demo\app" becomes "demo_app". The mutex, window and sender names all pass through here, so
  // they stay consistent.
  std::wstring name = widen(identifier);
  for (auto& c : name)
    if (c == L'\\') c = L'_';
  return name;
}

// The returned bytes hold a TOKEN_USER whose Sid pointer points into the same buffer. The SID can
// therefore be used only while the buffer lives; moving the vector keeps its storage, and with it
// the pointer, valid.
std::optional<std::vector<BYTE>> token_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  // Called without a buffer to learn the size, which varies with the length of the SID. A size
  // still at 0 means that even this failed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool ok = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) return std::nullopt;
  return buffer;
}

LRESULT CALLBACK sender_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// For "demo" this gives Local\demo.instance. The prefix is added after the cleaning, which would
// otherwise replace its backslash.
std::wstring instance_mutex_name(std::string_view identifier) {
  return L"Local\\" + sanitised(identifier) + L".instance";
}

std::wstring instance_window_class(std::string_view identifier) { return sanitised(identifier) + L".instance-window"; }

std::string encode_hand_over(const HandOver& hand_over) {
  const nlohmann::json message{{"args", hand_over.args}, {"cwd", hand_over.cwd}};
  // A stray byte in an argument must not stop the hand-over: it becomes U+FFFD.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Malformed JSON gives no result rather than an exception, as the last argument of parse turns
// exceptions off. Both fields must be present with the right types, while unknown fields are
// ignored.
std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  const auto message = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) return std::nullopt;
  HandOver hand_over;
  for (const auto& arg : *args) {
    // One argument that is not a string rejects the whole message, so a launch is not acted on
    // with part of its arguments.
    if (!arg.is_string()) return std::nullopt;
    hand_over.args.push_back(arg.get<std::string>());
  }
  hand_over.cwd = cwd->get<std::string>();
  return hand_over;
}

bool same_user_and_session(HWND sender) {
  if (sender == nullptr || !IsWindow(sender)) return false;
  DWORD pid = 0;
  if (GetWindowThreadProcessId(sender, &pid) == 0 || pid == 0) return false;
  DWORD their_session = 0;
  DWORD our_session = 0;
  // The same user can be logged on in two sessions, so equal accounts alone would not be enough.
  if (!ProcessIdToSessionId(pid, &their_session) || !ProcessIdToSessionId(GetCurrentProcessId(), &our_session) ||
      their_session != our_session)
    return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  const auto theirs = token_user(process);
  CloseHandle(process);
  const auto ours = token_user(GetCurrentProcess());
  if (!theirs || !ours) return false;
  // SIDs have variable length and lie in separate buffers, so EqualSid compares their contents and
  // not the pointers.
  return EqualSid(reinterpret_cast<const TOKEN_USER*>(theirs->data())->User.Sid,
                  reinterpret_cast<const TOKEN_USER*>(ours->data())->User.Sid) != FALSE;
}

util::Status send_hand_over(std::string_view identifier, const HandOver& hand_over, DWORD wait_ms) {
  const std::wstring target_class = instance_window_class(identifier);
  HWND target = nullptr;
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  for (;;) {
    // The search comes before the time check, so even a wait of 0 looks once. Otherwise it is
    // repeated every 50 milliseconds until the deadline.
    target = FindWindowExW(HWND_MESSAGE, nullptr, target_class.c_str(), nullptr);
    if (target != nullptr || GetTickCount64() >= deadline) break;
    Sleep(50);
  }
  if (target == nullptr) return util::fail("the running instance has no hand-over window", util::ErrorKind::not_found);

  // The receiver identifies the sender by a window of its own, whose owning process
  // the system reports truthfully; it is message-only, so nothing appears on screen.
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring sender_class = sanitised(identifier) + L".hand-over";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = sender_proc;
  wc.hInstance = instance;
  wc.lpszClassName = sender_class.c_str();
  // An earlier hand-over in this process leaves the class registered, which is no obstacle to a
  // new window.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    const DWORD code = GetLastError();
    return util::fail_call("RegisterClassEx", code, "hand-over window class: " + error_text(code));
  }
  const HWND sender =
      CreateWindowExW(0, sender_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (sender == nullptr) {
    const DWORD code = GetLastError();
    return util::fail_call("CreateWindowEx", code, "hand-over window: " + error_text(code));
  }

  // The message carries only a pointer to this string, which must live until the send returns.
  // Windows copies the bytes into the receiving process for the length of the call.
  const std::string payload = encode_hand_over(hand_over);
  COPYDATASTRUCT data{};
  data.dwData = kHandOverTag;
  // The length leaves out the terminating zero, so the receiver must go by cbData.
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR accepted = FALSE;
  // Waits at most 5 seconds, and gives up sooner if the other instance is hung. The return value
  // tells whether the message was answered; the answer itself arrives in accepted.
  const LRESULT sent =
      SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &accepted);
  // Read before DestroyWindow, which could overwrite it. The sender window has to last until here
  // because the receiver inspects it while handling the message.
  const DWORD send_error = GetLastError();
  DestroyWindow(sender);
  if (sent == 0)
    return util::fail_call("SendMessageTimeout", send_error, "the running instance did not answer: " + error_text(send_error),
                           send_error == ERROR_TIMEOUT ? util::ErrorKind::timed_out : util::ErrorKind::failed);
  // Only an exact TRUE counts as acceptance. A window that leaves the message to default handling
  // answers 0, which is reported as a refusal.
  if (accepted != TRUE) return util::fail("the running instance refused the hand-over", util::ErrorKind::refused);
  return {};
}

}  // namespace platform::win32
