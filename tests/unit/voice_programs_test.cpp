// The voice's own programs run as real children (stand-ins for whisper-cli and
// piper), the recording's file, and the shortcut's download branch.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "i18n/i18n.h"
#include "support/page_events.h"
#include "support/test_support.h"
#include "util/utf.h"
#include "voice/child_run.h"
#include "voice/folders.h"
#include "voice/install.h"
#include "voice/listening.h"
#include "voice/speech.h"
#include "voice/transcribe.h"
#include "voice/voice.h"

namespace velorin::voice {
namespace {

namespace fs = std::filesystem;

TEST(VoiceWav, HeaderAndSamples) {
  // Three samples make 50 bytes: a 44-byte header, then two bytes per sample.
  const auto bytes = wav_bytes({1, -2, 32767});
  ASSERT_EQ(bytes.size(), 50u);
  // The header holds zero bytes, so its length of 44 is given outright; without it the string
  // would stop at the first one. Numbers are little-endian: the size after RIFF is 0x2a = 42, the
  // 50 bytes less the first 8, and the last field is 6 = 3 samples of 2 bytes. The literal is
  // split before "data" because the d and a would otherwise be read as more digits of the hex
  // escape.
  const std::string header("RIFF\x2a\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00"
                           "\x02\x00\x10\x00" "data\x06\x00\x00\x00", 44);
  EXPECT_EQ(bytes.substr(0, 44), header);
  // Samples are little-endian two's complement: -2 becomes fe ff and 32767 becomes ff 7f.
  EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xfe\xff\xff\x7f", 6));
  EXPECT_EQ(wav_bytes({}).size(), 44u) << "a press right after the start still makes a file";
}

TEST(VoiceWhisper, CommandLine) {
  // Languages other than fr and en are passed as "auto". The thread count is one less than the
  // processors, held between 1 and 8: 3 gives 2, 1 still gives 1, and 12 gives 8. A processor
  // count of 0 is a case of its own and gives 4.
  const struct {
    const char* language;
    unsigned processors;
    const char* l;
    const char* t;
  } cases[] = {{"fr", 0, "fr", "4"}, {"en", 1, "en", "1"}, {"de", 2, "auto", "1"},
               {"fr", 3, "fr", "2"}, {"en", 9, "en", "8"}, {"es", 12, "auto", "8"}};
  for (const auto& c : cases) {
    const auto args = whisper_args("/d/ggml-base-q5_1.bin", "/r/velorin-voice.wav", c.language, c.processors);
    const std::vector<std::string> expected = {"-m", "/d/ggml-base-q5_1.bin", "-f", "/r/velorin-voice.wav", "-l", c.l,
                                               "-nt", "-np", "-ac", "768", "-t", c.t};
    EXPECT_EQ(args, expected) << c.language << " " << c.processors;
  }
  // A small exit status is written in decimal, while a Windows status such as 0xC0000135 is
  // written in hex, the form in which it is usually looked up.
  EXPECT_EQ(exit_status_text(3), "exit code: 3");
  EXPECT_EQ(exit_status_text(0xC0000135u), "exit code: 0xc0000135");
  EXPECT_EQ(exit_status_hint(0xC0000135u), " (DLL manquante : installer le redistribuable Visual C++ 2015-2022 x64)");
  EXPECT_EQ(exit_status_hint(3), "");
  // Blank space and line ends are cut from both ends of the program's output, so an output of
  // nothing else becomes an empty transcript.
  EXPECT_EQ(transcript_from(" \n Bonjour le monde.\r\n\n"), "Bonjour le monde.");
  EXPECT_EQ(transcript_from(" \n \r\n"), "");
  EXPECT_EQ(transcript_from("caf\xe9"), "caf\xef\xbf\xbd") << "bad UTF-8 is replaced";
}

// A data folder with the stand-in programs under the names the voice looks for.
class VoicePrograms : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so folders must stay first: data and
  // record are computed after it exists, and record calls its root().
  test::DataFolders folders;
  test::ScopedEnv env;
  fs::path data = data_folder();
  fs::path record = folders.root() / "record.json";

  // Lays out a complete installation. Call it at most once per test: copy_file without options
  // throws when the destination already exists. The model files hold only the word "model", which
  // is enough for them to be found.
  void install_fakes() {
    fs::create_directories(data / "piper");
    fs::create_directories(data / "whisper");
    fs::copy_file(VELORIN_FAKE_PIPER, piper_exe());
    fs::copy_file(VELORIN_FAKE_WHISPER, data / "whisper" / program_file("whisper-cli"));
    for (const char* name : {"ggml-base-q5_1.bin", "fr_FR-siwis-medium.onnx", "fr_FR-siwis-medium.onnx.json",
                             "en_US-lessac-medium.onnx", "en_US-lessac-medium.onnx.json"})
      test::write_file(data / name, "model");
  }
  nlohmann::json recorded() { return nlohmann::json::parse(test::read_file(record)); }
};

TEST_F(VoicePrograms, SynthesizeRunsPiperOnOneLine) {
  EXPECT_FALSE(synthesize("rien").has_value()) << "nothing installed: no speech";
  install_fakes();
  env.set("FAKE_PIPER_RECORD", util::path_to_utf8(record));
  env.set("FAKE_PIPER_SAMPLES", "1000");
  const auto samples = synthesize("Bonjour\r\nle monde\n");
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), 1000u);
  const auto j = recorded();
  // Each \n is turned into a space so that the text stays on one line, while \r goes through
  // unchanged: "Bonjour\r\nle monde\n" arrives as "Bonjour\r le monde ".
  EXPECT_EQ(j["stdin"], "Bonjour\r le monde ");
  // The voice model follows the interface language, so the expected path is chosen the same way.
  const auto model = data / (i18n::is_french() ? "fr_FR-siwis-medium.onnx" : "en_US-lessac-medium.onnx");
  EXPECT_EQ(j["args"], (std::vector<std::string>{"--model", util::path_to_utf8(model), "--output-raw"}));

  // The sample count is still 1000 here, so only the exit code can make this run fail.
  env.set("FAKE_PIPER_EXIT", "3");
  EXPECT_FALSE(synthesize("x").has_value()) << "a failed run gives no sound";
  // The exit code goes back to 0 first, so that it cannot be the cause of the next refusal.
  env.set("FAKE_PIPER_EXIT", "0");
  env.set("FAKE_PIPER_SAMPLES", "0");
  EXPECT_FALSE(synthesize("").has_value()) << "an empty output gives no sound";
}

TEST_F(VoicePrograms, APiperThatStopsReadingLeavesUsRunning) {
  install_fakes();
  // The text is 4 MiB. On POSIX systems, writing to a pipe whose reader is gone raises SIGPIPE,
  // which ends the process by default, so reaching the end of this test is itself part of the
  // check.
  env.set("FAKE_PIPER_NO_READ", "1");
  // Far more than a pipe holds: the writer meets a closed pipe, which must not end this process.
  EXPECT_FALSE(synthesize(std::string(4 << 20, 'a')).has_value());
}

TEST_F(VoicePrograms, AProgramPastItsLimitIsKilledAndReaped) {
  install_fakes();
  env.set("FAKE_WHISPER_HANG", "1");
  platform::ChildSettings child_settings;
  child_settings.program = data / "whisper" / program_file("whisper-cli");
  // A run past its 300 ms is still a successful result of run_child: the timeout is told by
  // timed_out, not by an error, and the killed child has a non-zero exit code.
  const auto run = run_child(child_settings, {}, std::chrono::milliseconds(300));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_NE(run->exit_code, 0);
}

// Records what the listening code asks of its services. The pages callback captures this, so a
// copy would go on writing its events into the original; keep one object and pass it by reference.
struct Calls {
  std::vector<std::string> events, bubbles, errors, questions;
  int installs = 0;
  int intro_stops = 0;
  // The events the overlay hears.
  test::PageEvents pages{[this](const std::string& event, const nlohmann::json&, const std::optional<std::string>&) {
    events.push_back(event);
  }};
};

// The callbacks hold a reference to calls, which must therefore outlive the returned services.
ListenServices services_for(Calls& calls) {
  ListenServices s;
  s.touch_activity = [] {};
  s.stop_intro = [&calls] { ++calls.intro_stops; };
  s.show_bubble = [&calls](const std::string& t) { calls.bubbles.push_back(t); };
  s.answer_error = [&calls](const std::string& t) { calls.errors.push_back(t); };
  s.submit_spoken_question = [&calls](const std::string& t) { calls.questions.push_back(t); };
  // The install is only counted and its callback is never called, so nothing here reports an end
  // to the download. That is what leaves the second press facing one still under way.
  s.start_install = [&calls](std::function<void(const std::string&)>) { ++calls.installs; };
  return s;
}

TEST_F(VoicePrograms, MissingFilesStartOneDownload) {
  // The recognition program is in place (Linux has none to download); the rest is missing.
  fs::create_directories(data / "whisper");
  fs::copy_file(VELORIN_FAKE_WHISPER, data / "whisper" / program_file("whisper-cli"));
  Calls calls;
  // The downloading flag is shared by the whole program, so it is cleared before the presses and
  // again at the end, or another test would start in the middle of a download.
  downloading = false;
  toggle_listening(services_for(calls));
  toggle_listening(services_for(calls));
  EXPECT_EQ(calls.installs, 1);
  EXPECT_EQ(calls.intro_stops, 2) << "every press stops the intro first";
  EXPECT_EQ(calls.bubbles,
            (std::vector<std::string>{
                i18n::pick("Je télécharge ma voix (environ 150 Mo), une seule fois. Je te préviens quand c'est prêt.",
                           "I'm downloading my voice (about 150 MB), just once. I'll let you know when it's ready."),
                i18n::pick("Je télécharge encore ma voix…", "I'm still downloading my voice…")}));
  EXPECT_TRUE(calls.events.empty());
  downloading = false;
}

#ifndef _WIN32
TEST_F(VoicePrograms, AMissingWhisperCliIsSaidBeforeAnyDownload) {
  // No whisper-cli anywhere: the press says what to install and downloads nothing.
  test::TempDir empty;
  // PATH is reduced to an empty folder so that a whisper-cli installed on the machine cannot be
  // found.
  env.set("PATH", util::path_to_utf8(empty.path()));
  Calls calls;
  downloading = false;
  toggle_listening(services_for(calls));
  EXPECT_EQ(calls.installs, 0);
  // The flag must stay down after this refusal, or the next press would be answered as if a
  // download were running.
  EXPECT_FALSE(downloading.load());
  const std::string where = util::path_to_utf8(data / "whisper");
  EXPECT_EQ(calls.bubbles,
            std::vector<std::string>{i18n::pick(
                "Il me manque le programme qui t'écoute (whisper-cli) : installe whisper.cpp, puis mets whisper-cli "
                "dans le PATH ou dans " + where + ", et réessaie.",
                "I'm missing the program that listens to you (whisper-cli): install whisper.cpp, then put whisper-cli "
                "on the PATH or in " + where + ", and try again.")});
  EXPECT_TRUE(calls.events.empty());
  // One on the PATH serves: the next press starts the download of the rest.
  fs::copy_file(VELORIN_FAKE_WHISPER, empty.path() / "whisper-cli");
  // The program is looked for again on each press, so putting it on the PATH is enough, with no
  // restart.
  toggle_listening(services_for(calls));
  EXPECT_EQ(calls.installs, 1);
  downloading = false;
}
#endif

TEST_F(VoicePrograms, RecordingFolderIsTheUsersOwn) {
  env.set("XDG_RUNTIME_DIR", util::path_to_utf8(folders.root()));
  EXPECT_EQ(recording_folder_base(), folders.root());
  // Without the variable another folder is chosen; which one depends on the system, so only its
  // presence is checked.
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_FALSE(recording_folder_base().empty());
}

}  // namespace
}  // namespace velorin::voice
