#pragma once
// The default microphone, from the moment capture has started until a stop, as
// signed 16-bit mono samples at 16000 Hz.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <vector>

#include "util/result.h"

namespace velorin::voice {

// A recording keeps at most this much sound; what comes after is dropped.
inline constexpr std::chrono::minutes kMaxRecording{5};

// Reports exactly once on `ready` (success: capture has started; an error text in
// the user's language otherwise) before it waits for `stop` (a stop, or a promise
// dropped without one, both end the wait). Empty after a failure.
// At most `limit` of sound is kept; `on_limit` is called once (on the audio layer's
// capture thread) when the limit starts dropping sound.
std::vector<std::int16_t> record_microphone(std::promise<util::Status>& ready, std::future<void> stop,
                                            std::chrono::milliseconds limit = kMaxRecording,
                                            std::function<void()> on_limit = [] {});

}  // namespace velorin::voice
