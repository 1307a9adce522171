#pragma once
// Where the voice keeps its programs and models.
#include <filesystem>
#include <string>

namespace velorin::voice {

// The local data folder's "data" folder.
std::filesystem::path data_folder();

// A program's file name on this system ("piper" here, "piper.exe" on Windows).
std::string program_file(const std::string& base);

}  // namespace velorin::voice
