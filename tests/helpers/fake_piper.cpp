// Stands in for the `piper` speech program in tests. It reads its whole standard
// input, records what it got, then writes raw 16-bit mono samples:
//   FAKE_PIPER_RECORD    file to write {"args", "stdin"} to
//   FAKE_PIPER_SAMPLES   how many samples of a 441 Hz tone at half scale to write (default 2205)
//   FAKE_PIPER_HANG      when set, keeps writing the tone for a long time
//   FAKE_PIPER_EXIT      exit code (default 0)
//   FAKE_PIPER_NO_READ   when set, ends at once without reading its input
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void write_tone(std::size_t first, std::size_t count) {
  std::string bytes;
  for (std::size_t i = first; i < first + count; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * static_cast<double>(i) / 22050.0)));
    const auto u = static_cast<std::uint16_t>(v);
    bytes.push_back(static_cast<char>(u & 0xff));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::getenv("FAKE_PIPER_NO_READ") != nullptr) return 0;
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (const char* record = std::getenv("FAKE_PIPER_RECORD")) {
    nlohmann::json j;
    j["args"] = args;
    j["stdin"] = input;
    std::ofstream(record) << j.dump();
  }
  const char* samples = std::getenv("FAKE_PIPER_SAMPLES");
  const std::size_t count = samples != nullptr ? std::strtoul(samples, nullptr, 10) : 2205;
  write_tone(0, count);
  if (std::getenv("FAKE_PIPER_HANG") != nullptr) {
    // About real time, for ten minutes: long enough for any test to cut it.
    for (std::size_t i = 0; i < 6000; ++i) {
      write_tone(count + i * 2205, 2205);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const char* code = std::getenv("FAKE_PIPER_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
