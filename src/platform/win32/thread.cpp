#include "platform/thread.h"

#include <windows.h>
#include <process.h>

namespace platform {
namespace {

unsigned __stdcall trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  // The size is reserved, not committed: the stack grows into it as needed.
  const auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), trampoline,
                                                              const_cast<std::function<void()>*>(&body),
                                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (handle == nullptr) return false;
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  return true;
}

}  // namespace platform
