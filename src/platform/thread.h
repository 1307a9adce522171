#pragma once
// Threads with a chosen stack size (std::thread cannot set one).
#include <cstddef>
#include <functional>

namespace platform {

// Runs the function on a new thread whose stack reserves the given size, and waits
// for it to end. Returns false when the thread could not be created.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace platform
