#pragma once
// The recording's file and the recognition program's command line and answer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::voice {

// A 16 kHz mono 16-bit PCM WAV file: 44-byte header, then the samples.
std::string wav_bytes(const std::vector<std::int16_t>& samples);

// whisper-cli's language option for the UI language: "fr", "en", else "auto".
std::string whisper_language(std::string_view ui_language);

// Worker threads for whisper-cli: 4 when the count is unknown (0), else one less
// than the logical processors, held between 1 and 8.
int whisper_threads(unsigned processors);

// The arguments after the program's name.
std::vector<std::string> whisper_args(const std::filesystem::path& model, const std::filesystem::path& wav,
                                      std::string_view ui_language, unsigned processors);

// "exit code: 3", or "exit code: 0xc0000135" when the code's top bit is set.
std::string exit_status_text(std::uint32_t code);

// The hint added to an exit status when a DLL was missing (0xC0000135), else "".
std::string exit_status_hint(std::uint32_t code);

// The transcript in whisper-cli's standard output: UTF-8 with bad sequences
// replaced, white space removed at both ends.
std::string transcript_from(std::string_view output);

}  // namespace velorin::voice
