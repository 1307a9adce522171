// Stands in for the `whisper-cli` recognition program in tests:
//   FAKE_WHISPER_RECORD  file to write {"args", "wav_size", "wav_header_ok"} to
//   FAKE_WHISPER_OUTPUT  text printed on standard output (the transcript)
//   FAKE_WHISPER_EXIT    exit code (default 0)
//   FAKE_WHISPER_HANG    when set, sleeps for a long time instead of ending
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string wav;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-f") {
      std::ifstream in(args[i + 1], std::ios::binary);
      wav.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (const char* record = std::getenv("FAKE_WHISPER_RECORD")) {
    nlohmann::json j;
    j["args"] = args;
    j["wav_size"] = wav.size();
    j["wav_header_ok"] = wav.size() >= 44 && wav.compare(0, 4, "RIFF") == 0 && wav.compare(8, 8, "WAVEfmt ") == 0;
    std::ofstream(record) << j.dump();
  }
  if (std::getenv("FAKE_WHISPER_HANG") != nullptr) std::this_thread::sleep_for(std::chrono::minutes(10));
  if (const char* output = std::getenv("FAKE_WHISPER_OUTPUT")) std::fputs(output, stdout);
  std::fflush(stdout);
  const char* code = std::getenv("FAKE_WHISPER_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
