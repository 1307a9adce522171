// The verified install of the voice files against a loopback server: digests,
// failures that leave nothing behind, archives swapped in whole, refused entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "i18n/desktop_words.h"
#include "i18n/i18n.h"
#include "platform/sha256.h"
#include "support/test_support.h"
#include "support/voice_support.h"
#include "util/entry_name.h"
#include "util/utf.h"
#include "voice/folders.h"
#include "voice/install.h"
#include "voice/speech.h"

namespace velorin::voice {
namespace {

namespace fs = std::filesystem;
using test::FileServer;

// Runs the voice install against a local FileServer and a temporary data folder. served()
// publishes a body and returns the VoiceFile that matches it, and the failure tests then spoil one
// part of that description or of the archive. ensure_file() is tested on single files,
// ensure_unpacked() on archives, and install() on a whole plan that reports through one callback.
// damaged() and offline() build the expected messages in the current language, while listing()
// shows that a failed run left nothing extra on disk.
std::string damaged() {
  const std::string keys = i18n::shortcut_words("V");
  return i18n::pick("Ma voix est arrivée abîmée pendant le téléchargement : réessaie avec " + keys + ".",
                    "My voice got damaged while downloading: try again with " + keys + ".");
}
// Expected when the file could not be fetched, as with a 404 or a server that goes quiet. Bytes
// that did arrive but are wrong give damaged() instead.
std::string offline() {
  const std::string keys = i18n::shortcut_words("V");
  return i18n::pick(
      "Je n'ai pas pu télécharger ma voix : vérifie ta connexion Internet, puis réessaie avec " + keys + ".",
      "I couldn't download my voice: check your Internet connection, then try again with " + keys + ".");
}

// Everything below `folder`, as relative names.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms end the walk without throwing, so a missing folder gives an empty list.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(fs::relative(it->path(), folder).generic_string());
  // Directory order is not specified. Sorting lets the result be compared with a literal list,
  // which must itself be written in sorted order.
  std::sort(names.begin(), names.end());
  return names;
}

// The size limit is exactly the body's length and the digest is its own, so the result passes as
// it is. Tests copy it and alter one field to get a single cause of failure.
VoiceFile served(FileServer& server, const std::string& name, const std::string& body) {
  server.set("/" + name, {200, body});
  return {server.url("/" + name), name, test::sha256_of(body), body.size()};
}

TEST(VoiceFiles, TableHoldsThePublishedDigestsAndPinnedVoices) {
  const struct {
    const VoiceFile& file;
    const char* name;
    const char* sha256;
  } rows[] = {
      {recognition_model(), "ggml-base-q5_1.bin", "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898"},
      {french_voice(), "fr_FR-siwis-medium.onnx", "641d1ab097da2b81128c076810edb052b385decc8be3381814802a64a73baf99"},
      {french_voice_description(), "fr_FR-siwis-medium.onnx.json",
       "39479916c2db192b5ac9764daddd0c744d83e023ad890c6976c0633ae4df8959"},
      {english_voice(), "en_US-lessac-medium.onnx", "5efe09e69902187827af646e1a6e9d269dee769f9877d17b16b1b46eeaaf019f"},
      {english_voice_description(), "en_US-lessac-medium.onnx.json",
       "efe19c417bed055f2d69908248c6ba650fa135bc868b0e6abb3da181dab690a0"},
      {whisper_windows_archive(), "whisper-bin-x64.zip", "49dcc16de826f20bd53d44f947a1ae49dfa81f86cad67a64d80820cb192d674a"},
      {piper_windows_archive(), "piper_windows_amd64.zip", "f3c58906402b24f3a96d92145f58acba6d86c9b5db896d207f78dc80811efcea"},
      {piper_linux_archive(), "piper_linux_x86_64.tar.gz", "a50cb45f355b7af1f6d758c1b360717877ba0a398cc8cbe6d2a7a3a26e225992"},
  };
  // A changed digest, name or URL in the table must be changed here as well, which keeps such a
  // change deliberate.
  for (const auto& row : rows) {
    EXPECT_EQ(row.file.name, row.name);
    EXPECT_EQ(row.file.sha256, row.sha256) << row.name;
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(row.file.url.rfind("https://", 0), 0u) << row.name;
    // The name on disk must be the last part of the URL.
    EXPECT_EQ(row.file.url.substr(row.file.url.size() - row.file.name.size()), row.file.name);
    EXPECT_GT(row.file.max_bytes, 0u);
  }
  // The voices' repository changed its files on main: only the fixed revision matches.
  for (const auto* voice : {&french_voice(), &english_voice(), &french_voice_description(), &english_voice_description()})
    EXPECT_NE(voice->url.find("/resolve/v1.0.0/"), std::string::npos) << voice->url;
  // The plan holds one voice, not both: the file at index 1 follows the current language.
  const auto plan = default_plan();
  ASSERT_EQ(plan.files.size(), 3u);
  EXPECT_EQ(plan.files[1].name, i18n::is_french() ? "fr_FR-siwis-medium.onnx" : "en_US-lessac-medium.onnx");
}

TEST(VoiceFiles, DigestText) {
  platform::Sha256 hash;
  // "abc" is a standard SHA-256 example with a well-known digest, so this checks the hash as well
  // as its text form.
  hash.update("abc", 3);
  EXPECT_EQ(sha256_hex(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::array<std::uint8_t, 32> digest{};
  // A byte below 0x10 needs its leading zero: 0x0a must print as "0a". Without the padding the
  // text would be shorter than 64 characters and match no digest.
  digest[0] = 0x0a;
  digest[31] = 0xff;
  const auto text = sha256_hex(digest);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 4), "0a00");
  EXPECT_EQ(text.substr(60), "00ff");
}

TEST(VoiceFiles, EntryNamesThatStayInside) {
  // A name must be relative and use forward slashes, with no empty, "." or ".." part; a final
  // slash, marking a folder, is allowed. Refusing any colon covers drive letters and file streams
  // alike.
  const struct {
    const char* name;
    bool safe;
  } names[] = {{"piper/piper", true},        {"Release/", true},        {"a/b/c.dll", true},     {"../evil", false},
               {"piper/../../evil", false},  {"/etc/passwd", false},    {"C:/Windows/x", false}, {"C:x", false},
               {"piper\\..\\evil", false},   {"file.txt:stream", false}, {"", false},            {"a//b", false},
               {"./a", false},               {"a/./b", false}};
  for (const auto& n : names) EXPECT_EQ(util::safe_entry_name(n.name), n.safe) << n.name;
  EXPECT_TRUE(util::safe_link_target("piper/libx.so.1", "libx.so.1.2"));
  EXPECT_TRUE(util::safe_link_target("piper/lib", "sub/libx.so"));
  EXPECT_FALSE(util::safe_link_target("piper/lib", "../../etc/passwd"));
  // From piper/lib this would lead back into piper, yet it is refused: the rule turns on the "..",
  // not on where the path ends up.
  EXPECT_FALSE(util::safe_link_target("piper/lib", "../piper/x"));
  EXPECT_FALSE(util::safe_link_target("piper/lib", "/etc/passwd"));
}

class VoiceDownload : public ::testing::Test {
 protected:
  test::DataFolders folders;
  FileServer server;
  // Members are initialised in the order they are declared, so folders is set up before
  // data_folder() is called. Moving this line above it would break that.
  fs::path data = data_folder();
  // All three limits are far below the 20 s for which the stalled server holds its reply, so that
  // case ends in a few seconds.
  DownloadLimits fast{std::chrono::milliseconds(2000), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000)};
  void SetUp() override { fs::create_directories(data); }
};

TEST_F(VoiceDownload, RightDigestMovesTheFileInPlace) {
  const auto file = served(server, "model.bin", std::string(200'000, 'm'));
  ASSERT_TRUE(ensure_file(file, data / file.name).ok());
  EXPECT_EQ(test::read_file(data / file.name), std::string(200'000, 'm'));
  // Only the final name may remain, with no partial download beside it.
  EXPECT_EQ(listing(data), std::vector<std::string>{"model.bin"});
  // Already there and valid: nothing is asked of the server.
  ASSERT_TRUE(ensure_file(file, data / file.name).ok());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(VoiceDownload, FailuresLeaveNothingAndKeepTheOldFile) {
  // The old copy matches none of the digests below, so each case really tries a download and has
  // something to lose.
  test::write_file(data / "voice.onnx", "old copy");
  auto wrong = served(server, "voice.onnx", "new bytes");
  wrong.sha256 = test::sha256_of("other bytes");
  // The digits are right but in upper case. The comparison is exact, so a digest has to be written
  // in lower case.
  auto upper = served(server, "voice.onnx", "new bytes");
  for (auto& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  VoiceFile missing{server.url("/absent"), "voice.onnx", test::sha256_of("x"), 10};
  server.set("/slow", {200, "slow bytes", 0, std::chrono::milliseconds(20'000)});
  VoiceFile slow{server.url("/slow"), "voice.onnx", test::sha256_of("slow bytes"), 100};
  // Served at its own path, then renamed to the same target as the others. The digest is right, so
  // only the limit of 4 against 10 bytes can cause the refusal.
  auto too_long = served(server, "long", "0123456789");
  too_long.name = "voice.onnx";
  too_long.max_bytes = 4;

  const struct {
    const char* what;
    // Held by reference, so the descriptions above must stay alive until the loop ends.
    const VoiceFile& file;
    std::string text;
  } cases[] = {{"wrong digest", wrong, damaged()},
               {"upper-case digest", upper, damaged()},
               {"404", missing, offline()},
               {"longer than the file", too_long, damaged()},
               // Last: the one-connection server stays stalled until the test ends.
               {"server goes quiet", slow, offline()}};
  for (const auto& c : cases) {
    const auto result = ensure_file(c.file, data / "voice.onnx", fast);
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error(), c.text) << c.what;
    // The old copy may be replaced only after the new bytes have passed their checks.
    EXPECT_EQ(test::read_file(data / "voice.onnx"), "old copy") << c.what;
    EXPECT_EQ(listing(data), std::vector<std::string>{"voice.onnx"}) << c.what;
  }
}

TEST_F(VoiceDownload, UnknownDigestIsNeverFetched) {
  // With no digest known, a download could not be checked. The user is told the address and the
  // folder instead.
  VoiceFile unknown{server.url("/voice.onnx"), "voice.onnx", "", 10};
  const auto result = ensure_file(unknown, data / "voice.onnx");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find(unknown.url), std::string::npos) << "the bubble says where to get it";
  EXPECT_NE(result.error().find(util::path_to_utf8(data)), std::string::npos) << "and where to put it";
  EXPECT_TRUE(server.requests().empty());
  // A file already in place is accepted here, since there is no digest to hold it against. This is
  // how the user gets past the refusal above.
  test::write_file(data / "voice.onnx", "put there by hand");
  EXPECT_TRUE(ensure_file(unknown, data / "voice.onnx").ok());
}

TEST_F(VoiceDownload, ArchiveSwapsInItsInnerFolder) {
  // old.txt is not in the new archive, so its absence at the end shows that the folder was
  // replaced and not merged.
  test::write_file(data / "piper" / "old.txt", "old program");
  std::string spoken;
  for (int i = 0; i < 40; ++i) spoken += "piper speaks. ";
  // The compressed form of the 560 characters in spoken (40 times 14), so this entry has to be
  // inflated. The length is given because the data ends in a zero byte.
  const std::string deflated("\x2b\xc8\x2c\x48\x2d\x52\x28\x2e\x48\x4d\xcc\x2e\xd6\x53\x28\x18\xe5\x8d\xf2\xf0\xf2\x00", 22);
  const auto archive = served(server, "piper.zip",
                              test::make_zip({{"piper/", ""}, {"piper/" + program_file("piper"), "program"},
                                              {"piper/espeak/data.bin", spoken, false, deflated}, {"README", "readme"}}));
  // The third argument is the folder to take from the archive, the fourth its name on disk. README
  // lies outside that folder and is not installed.
  ASSERT_TRUE(ensure_unpacked(archive, data, "piper", "piper").ok());
  EXPECT_EQ(test::read_file(data / "piper" / "espeak" / "data.bin"), spoken);
  EXPECT_EQ(listing(data), (std::vector<std::string>{"piper", "piper/espeak", "piper/espeak/data.bin",
                                                     "piper/" + program_file("piper")}));
  EXPECT_EQ(test::read_file(data / "piper" / program_file("piper")), "program");
}

TEST_F(VoiceDownload, RefusedArchivesInstallNothing) {
  const fs::path outside = folders.root() / "evil";
  test::write_file(data / "piper" / "old.txt", "old program");
  const struct {
    const char* what;
    std::vector<test::ZipEntry> entries;
    // Chooses the expected message: true for the damaged text, false for one that names the data
    // folder.
    bool damaged;
  } cases[] = {
      {"climbs with ..", {{"piper/ok", "ok"}, {"piper/../../../evil", "x"}}, true},
      {"absolute name", {{"piper/ok", "ok"}, {"/tmp/evil", "x"}}, true},
      {"drive letter", {{"piper/ok", "ok"}, {"C:/evil", "x"}}, true},
      {"backslashes", {{"piper/ok", "ok"}, {"piper\\..\\..\\evil", "x"}}, true},
      {"colon", {{"piper/ok", "ok"}, {"piper/ok:stream", "x"}}, true},
      {"link", {{"piper/ok", "ok"}, {"piper/link", "../../evil", true}}, true},
      {"no inner folder", {{"other/ok", "ok"}}, false},
      {"not an archive", {}, true},
      // "ko" compressed under the name and checksum of "ok".
      {"checksum mismatch", {{"piper/ok", "ok", false, std::string("\xcb\xce\x07\x00", 4)}}, false},
  };
  for (const auto& c : cases) {
    // An empty entry list stands for a file that is no zip at all.
    const std::string bytes = c.entries.empty() ? std::string("no zip here") : test::make_zip(c.entries);
    // served() computes the digest from these very bytes, so the download passes and the refusal
    // has to come from the unpacking.
    const auto archive = served(server, "piper.zip", bytes);
    const auto result = ensure_unpacked(archive, data, "piper", "piper");
    ASSERT_FALSE(result.ok()) << c.what;
    if (c.damaged) EXPECT_EQ(result.error(), damaged()) << c.what;
    else EXPECT_NE(result.error().find(util::path_to_utf8(data)), std::string::npos) << c.what << ": " << result.error();
    // The old program is untouched and no half-unpacked folder stays beside it.
    EXPECT_EQ(listing(data), (std::vector<std::string>{"piper", "piper/old.txt"})) << c.what;
    EXPECT_FALSE(fs::exists(outside)) << c.what;
  }
}

// 64 KiB of zeros as raw deflate: 78 bytes that unpack to 840 times their size.
std::string deflated_zeros() {
  // The length 14 is given because the text holds zero bytes, at which a plain literal would end.
  return std::string("\xed\xc1\x01\x01\x00\x00\x00\x80\x90\xfe\xaf\xee\x08\x0a", 14) + std::string(63, '\0') + "\x6a";
}

TEST_F(VoiceDownload, ArchiveThatUnpacksPastItsCapIsRefused) {
  test::write_file(data / "piper" / "old.txt", "old program");
  const std::string zeros(65536, '\0');
  // The cap covers the whole archive and is inclusive: 2000 + 2000 = 4000 passes a cap of 4000 but
  // not one of 3000, though each entry alone would fit. The accepted case must stay last, because
  // it replaces the old.txt that the refused cases expect to find.
  const struct {
    const char* what;
    std::vector<test::ZipEntry> entries;
    std::uint64_t cap;
    bool refused;
    // False only where either of two checks may refuse first, so the wording cannot be predicted.
    bool damaged_text = true;
  } cases[] = {
      {"entries that add up past the cap", {{"piper/a", std::string(2000, 'a')}, {"piper/b", std::string(2000, 'b')}}, 3000, true},
      {"a small archive that unpacks big", {{"piper/zeros", zeros, false, deflated_zeros()}}, 16384, true},
      // The recorded size says 2 bytes; the data gives 64 KiB. The reader may catch the
      // wrong size itself (as it does a wrong checksum) before the cap does.
      {"a recorded size that lies", {{"piper/ok", "ok", false, deflated_zeros()}}, 16384, true, false},
      {"exactly at the cap", {{"piper/a", std::string(2000, 'a')}, {"piper/b", std::string(2000, 'b')}}, 4000, false},
  };
  for (const auto& c : cases) {
    auto archive = served(server, "piper.zip", test::make_zip(c.entries));
    // Set after served(), which leaves this field at its default.
    archive.max_unpacked_bytes = c.cap;
    const auto result = ensure_unpacked(archive, data, "piper", "piper");
    EXPECT_EQ(!result.ok(), c.refused) << c.what;
    if (!c.refused) continue;
    if (c.damaged_text) {
      EXPECT_EQ(result.error(), damaged()) << c.what;
    }
    EXPECT_EQ(listing(data), (std::vector<std::string>{"piper", "piper/old.txt"})) << c.what;
  }
  // The accepted archive took the old folder's place, so old.txt is gone.
  EXPECT_EQ(listing(data), (std::vector<std::string>{"piper", "piper/a", "piper/b"}));
  // The real archives are held to a cap far above what they unpack to.
  for (const auto* file : {&whisper_windows_archive(), &piper_windows_archive(), &piper_linux_archive()})
    EXPECT_GE(file->max_unpacked_bytes, 16 * file->max_bytes) << file->name;
}

TEST_F(VoiceDownload, MissingInnerFolderIsSaidWhollyInTheUsersLanguage) {
  // The suite runs once in each language.
  const auto archive = served(server, "whisper.zip", test::make_zip({{"other/whisper-cli", "w"}}));
  // The two names differ here: the message must give Release, the folder looked for in the
  // archive, and not whisper, its name on disk.
  const auto result = ensure_unpacked(archive, data, "Release", "whisper");
  ASSERT_FALSE(result.ok());
  const std::string folder = util::path_to_utf8(data);
  EXPECT_EQ(result.error(), i18n::pick("Je n'ai pas pu enregistrer ma voix dans " + folder +
                                           " : le dossier Release manque dans whisper.zip",
                                       "I couldn't save my voice in " + folder +
                                           ": the folder Release is missing from whisper.zip"));
}

TEST_F(VoiceDownload, InstallFetchesInOrderAndSaysSo) {
  InstallPlan plan;
  // The order in the plan is the order of the requests checked below.
  plan.files = {served(server, "model.bin", "model"), served(server, "voice.onnx", "voice"),
                served(server, "voice.onnx.json", "{}")};
  plan.piper_archive = served(server, "piper.zip", test::make_zip({{"piper/" + program_file("piper"), "p"}}));
  plan.limits = fast;
#ifdef _WIN32
  plan.whisper_archive = served(server, "whisper.zip", test::make_zip({{"Release/whisper-cli.exe", "w"}}));
#else
  // No recognition program is published for Linux: the user put one in place.
  fs::create_directories(data / "whisper");
  fs::copy_file(VELORIN_FAKE_WHISPER, data / "whisper" / "whisper-cli");
#endif
  // Set by the caller before the run; install() clears it when done, and does so on an early
  // refusal as well.
  downloading = true;
  std::vector<std::string> bubbles;
  install(plan, [&](const std::string& text) { bubbles.push_back(text); });
  EXPECT_FALSE(downloading.load());
  // A complete run speaks once, at the end, and not once per file.
  ASSERT_EQ(bubbles.size(), 1u);
  std::vector<std::string> expected = {"/model.bin", "/voice.onnx", "/voice.onnx.json"};
#ifdef _WIN32
  expected.push_back("/whisper.zip");
  EXPECT_TRUE(fs::is_regular_file(data / "whisper" / "whisper-cli.exe"));
#endif
#ifdef _WIN32
  EXPECT_EQ(bubbles[0], i18n::pick("Ma voix est prête : appuie sur Windows + Alt + V pour me parler.",
                                   "My voice is ready: press Windows + Alt + V to talk to me."));
#else
  EXPECT_EQ(bubbles[0], i18n::pick("Ma voix est prête : appuie sur Super + Alt + V pour me parler.",
                                   "My voice is ready: press Super + Alt + V to talk to me."));
#endif
  // The piper archive comes last, after the plan's files and, on Windows, the recognition archive.
  expected.push_back("/piper.zip");
  EXPECT_EQ(server.requests(), expected);
  EXPECT_TRUE(fs::is_regular_file(piper_exe()));

  // A second run only checks what is there.
  install(plan, [&](const std::string& text) { bubbles.push_back(text); });
  // The files pass their digest check and the programs are present, so nothing is downloaded
  // again.
  EXPECT_EQ(server.requests().size(), expected.size());
}

#ifndef _WIN32
TEST_F(VoiceDownload, InstallWithoutAWhisperCliFetchesNothing) {
  test::TempDir empty;
  test::ScopedEnv env;
  // An empty folder as PATH hides any whisper-cli installed on the machine, which would otherwise
  // let the install go ahead.
  env.set("PATH", util::path_to_utf8(empty.path()));
  InstallPlan plan;
  plan.files = {served(server, "model.bin", "model")};
  plan.piper_archive = served(server, "piper.zip", test::make_zip({{"piper/" + program_file("piper"), "p"}}));
  downloading = true;
  std::vector<std::string> bubbles;
  install(plan, [&](const std::string& text) { bubbles.push_back(text); });
  EXPECT_FALSE(downloading.load());
  ASSERT_EQ(bubbles.size(), 1u);
  EXPECT_NE(bubbles[0].find("whisper-cli"), std::string::npos) << bubbles[0];
  // The program is looked for before the first download, so the user does not wait for a model
  // that could not be used.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(listing(data).empty());
}
#endif

TEST_F(VoiceDownload, InstallStopsAtTheFirstFailure) {
  InstallPlan plan;
  // The recognition program is in place; the plan fetches no archive of it.
  fs::create_directories(data / "whisper");
  fs::copy_file(VELORIN_FAKE_WHISPER, data / "whisper" / program_file("whisper-cli"));
  // "/gone" is never registered with the server, so the second file fails after the first has
  // succeeded.
  plan.files = {served(server, "model.bin", "model"), {server.url("/gone"), "voice.onnx", test::sha256_of("v"), 1},
                served(server, "voice.onnx.json", "{}")};
  plan.piper_archive = served(server, "piper.zip", test::make_zip({{"piper/" + program_file("piper"), "p"}}));
  plan.limits = fast;
  std::vector<std::string> bubbles;
  install(plan, [&](const std::string& text) { bubbles.push_back(text); });
  ASSERT_EQ(bubbles.size(), 1u);
  EXPECT_EQ(bubbles[0], offline());
  // Neither the voice description nor the piper archive is requested once a file has failed.
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"/model.bin", "/gone"}));
  // The model is kept because it passed its digest check, so a later run does not have to fetch it
  // again.
  const std::vector<std::string> left = {"model.bin", "whisper", "whisper/" + program_file("whisper-cli")};
  EXPECT_EQ(listing(data), left) << "what was complete stays";
}

}  // namespace
}  // namespace velorin::voice
