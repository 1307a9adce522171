#pragma once
// The onboarding intro's shared state, and the rule that cuts it short.
#include <atomic>
#include <cstdint>

namespace velorin::intro {

// Intro runs; a line plays only while the value its intro started with holds.
extern std::atomic<std::uint64_t> generation;
// Set while the intro speaks.
extern std::atomic<bool> playing;

// Cuts a playing intro short: bumps the generation, and when it was playing, stops
// the speech and sends "intro" with null.
void stop();

}  // namespace velorin::intro
