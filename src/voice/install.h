#pragma once
// The voice's programs and models, fetched once into the data folder. A file enters
// the folder only under a ".part" name and is moved to its own name after its
// SHA-256 matched; a program archive is unpacked beside and swapped in whole.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace velorin::voice {

struct VoiceFile {
  std::string url;
  std::string name;    // file name in the data folder
  std::string sha256;  // 64 lower-case hex digits; empty when not known (never fetched then)
  std::uint64_t max_bytes = 0;  // a longer download is cut off
  // An archive that would take more once unpacked is refused: far above what the
  // published program archives hold (about 100 MB at most), far below a full disk.
  std::uint64_t max_unpacked_bytes = std::uint64_t{512} << 20;
};

// The published files the voice needs.
const VoiceFile& recognition_model();
const VoiceFile& french_voice();
const VoiceFile& french_voice_description();
const VoiceFile& english_voice();
const VoiceFile& english_voice_description();
const VoiceFile& whisper_windows_archive();
const VoiceFile& piper_windows_archive();
const VoiceFile& piper_linux_archive();

struct DownloadLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds head{30'000};
  std::chrono::milliseconds body{1'800'000};
};

// What one install fetches, in order.
struct InstallPlan {
  std::vector<VoiceFile> files;               // the model, then the voice and its description
  std::optional<VoiceFile> whisper_archive;   // none where no build is published (Linux)
  std::string whisper_inner = "Release";
  VoiceFile piper_archive;
  std::string piper_inner = "piper";
  DownloadLimits limits;
};

// The plan for this system and the UI language.
InstallPlan default_plan();

// True while an install runs; set by the voice shortcut, cleared by install.
extern std::atomic<bool> downloading;

// The recognition program: the data folder's copy, else (Linux) one on the PATH.
std::optional<std::filesystem::path> whisper_cli();

// Everything the voice question needs is in place.
bool voice_installed();

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest);

// The user text for a file-system failure (disk_full has its own); logs the error.
std::string save_error_message(const util::Error& error);

// The user text for a network failure; logs the error with the address.
std::string download_error_message(const std::string& url, const std::string& description);

// Keeps `path` when it has the digest, else downloads it (".part", hashed while it
// arrives, moved into place only on a match). Failure: the user text, logged.
util::Status ensure_file(const VoiceFile& file, const std::filesystem::path& path, const DownloadLimits& limits = {});

// ensure_file for an archive, then unpacks it into "<final>.part" and swaps its
// folder `inner` in as `final`; the previous `final` stays until the new one is in.
util::Status ensure_unpacked(const VoiceFile& archive, const std::filesystem::path& folder, const std::string& inner,
                             const std::string& final_name, const DownloadLimits& limits = {});

// Fails when a program the voice needs is missing and the plan has no way to fetch it
// here (whisper-cli on Linux), with the bubble line that says what to install; logged.
// Checked before anything is downloaded.
util::Status can_install(const InstallPlan& plan);

// Runs the plan and ends with one bubble line (ready, or why not). Clears `downloading`.
void install(const InstallPlan& plan, const std::function<void(const std::string&)>& show_bubble);

// install with the default plan on a thread of its own (not waited for).
void install_thread(std::function<void(const std::string&)> show_bubble);

}  // namespace velorin::voice
