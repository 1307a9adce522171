#pragma once
// The onboarding intro: five lines shown and spoken on the first run, and on request.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "intro/state.h"

namespace velorin::intro {

// The five lines in the UI language; the last one by the sign-in state.
std::array<std::string, 5> lines(bool french, bool signed_in);

// How long a line stays: 45 ms a character plus 2 s, within 4 to 6 s; with speech,
// at least the speech's length plus 700 ms.
std::int64_t line_duration_ms(const std::string& line, std::optional<std::size_t> speech_bytes);

// Plays the sequence for the generation value; returns when it ends or is cut short.
void play(std::uint64_t generation_value);

// The first run's intro, then the "onboarded" marker: the desk gets up to 60 s to start,
// then 3 s more; the intro plays and counts only when the ghost is on the screen.
void run_first_time();
// The same with the waiting handed in (tests pass one that does not sleep).
void run_first_time(const std::function<void(std::chrono::milliseconds)>& pause);

// The tray's replay.
void replay(std::uint64_t generation_value);

}  // namespace velorin::intro
