#pragma once
// The single-instance guard: the session-local names derived from the
// application identifier, the hand-over message a later launch sends to the running
// one, and the check that such a message comes from the same user's session.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform::win32 {

// A later launch's command line and working directory (UTF-8).
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// Marks a WM_COPYDATA block as a hand-over, so that stray copies are refused.
inline constexpr ULONG_PTR kHandOverTag = 0x56454C48;  // "VELH"

// The mutex lives in the session's own namespace ("Local\"): one instance per
// logged-on session, never one user's process blocking another's.
std::wstring instance_mutex_name(std::string_view identifier);
// Class of the running instance's hidden message-only window, which later launches look up.
std::wstring instance_window_class(std::string_view identifier);

std::string encode_hand_over(const HandOver& hand_over);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

// True when the window belongs to a process of the calling user in the calling
// process's session; false whenever that cannot be established.
bool same_user_and_session(HWND sender);

// Finds the running instance's window (waiting up to wait_ms for it to appear: the
// first launch may hold the mutex a moment before its window exists) and hands the
// launch over.
util::Status send_hand_over(std::string_view identifier, const HandOver& hand_over, DWORD wait_ms);

}  // namespace platform::win32
