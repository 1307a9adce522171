#pragma once
// The onboarding intro's shared state, and the rule that cuts it short.
#include <cstdint>

namespace velorin::intro {

// Intro runs; a line plays only while the value its intro started with holds.
std::uint64_t generation();
// Bumps it; returns the new value (the tray's replay plays under it).
std::uint64_t next_generation();
// Set while the intro speaks.
bool playing();
void set_playing(bool on);

// Cuts a playing intro short: bumps the generation, and when it was playing, stops
// the speech and sends "intro" with null.
void stop();

}  // namespace velorin::intro
