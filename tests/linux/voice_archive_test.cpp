// The Linux speech program comes as a gzip tarball: unpacked with its library links,
// and refused whole when an entry or a link would reach outside.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "i18n/i18n.h"
#include "platform/archive.h"
#include "support/test_support.h"
#include "support/voice_support.h"
#include "linux/small_disk.h"
#include "voice/folders.h"
#include "voice/install.h"

namespace velorin::voice {
namespace {

namespace fs = std::filesystem;

// Builds small archives in memory, serves them from a local file server and has ensure_unpacked
// fetch and unpack them into a data folder, then checks what is on the disk. A tarball's entries
// go through make_tar_gz, and the fixture's serve turns the bytes into the VoiceFile the installer
// asks for. One test takes a good tarball, one a set of tarballs to refuse, and the last covers
// the data folder with a tiny tmpfs so that both unpacking and a plain download run out of room.
struct TarEntry {
  std::string name;
  // The contents of a file or program, but the target of a symlink or hardlink; a folder ignores
  // it.
  std::string data;
  enum Kind { file, program, folder, symlink, hardlink } kind = file;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  // The compressed tarball must fit in this 1 MiB: libarchive writes into the buffer as given and
  // never grows it.
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    switch (e.kind) {
      case TarEntry::folder: archive_entry_set_filetype(entry, AE_IFDIR); archive_entry_set_perm(entry, 0755); break;
      case TarEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      // A hard link names its target by its path in the archive ("piper/piper"), while a symlink's
      // text is relative to the link's own folder.
      case TarEntry::hardlink: archive_entry_set_hardlink(entry, e.data.c_str()); break;
      default:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.kind == TarEntry::program ? 0755 : 0644);
        // The tar header goes out before the data, so the size has to be known here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::file || e.kind == TarEntry::program) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the gzip stream, so `used` holds the full length only from here on.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

class VoiceTarball : public ::testing::Test {
 protected:
  test::DataFolders folders;
  test::FileServer server;
  // Declared after `folders`, so data_folder() is first called once the test's folders exist.
  fs::path data = data_folder();
  void SetUp() override { fs::create_directories(data); }
  VoiceFile serve(const std::string& bytes) {
    server.set("/piper_linux_x86_64.tar.gz", {200, bytes});
    // Hash and size come from the very bytes served, so a refusal can only be about what the
    // archive contains.
    return {server.url("/piper_linux_x86_64.tar.gz"), "piper_linux_x86_64.tar.gz", test::sha256_of(bytes), bytes.size()};
  }
};

TEST_F(VoiceTarball, UnpacksProgramsAndTheirLibraryLinks) {
  const auto archive = serve(make_tar_gz({{"piper/", "", TarEntry::folder},
                                          {"piper/piper", "#!/bin/sh\n", TarEntry::program},
                                          {"piper/libpiper.so.1.2.0", "lib"},
                                          {"piper/libpiper.so.1", "libpiper.so.1.2.0", TarEntry::symlink}}));
  ASSERT_TRUE(ensure_unpacked(archive, data, "piper", "piper").ok());
  // Packed as 0755, the program must end up as 0700: the owner's rights only.
  EXPECT_EQ(fs::status(data / "piper" / "piper").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::read_symlink(data / "piper" / "libpiper.so.1"), "libpiper.so.1.2.0");
  EXPECT_EQ(test::read_file(data / "piper" / "libpiper.so.1"), "lib");
  EXPECT_FALSE(fs::exists(data / "piper_linux_x86_64.tar.gz"));
  EXPECT_FALSE(fs::exists(data / "piper.part"));
}

TEST_F(VoiceTarball, RefusesWhatWouldReachOutside) {
  // An installed program is there first: a refused archive must leave it as it was.
  test::write_file(data / "piper" / "piper", "old program");
  const struct {
    const char* what;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"link out", {{"piper/piper", "new"}, {"piper/lib", "../../../../etc/passwd", TarEntry::symlink}}},
      {"absolute link", {{"piper/piper", "new"}, {"piper/lib", "/etc/passwd", TarEntry::symlink}}},
      {"hard link", {{"piper/piper", "new"}, {"piper/lib", "piper/piper", TarEntry::hardlink}}},
      {"climbing name", {{"piper/piper", "new"}, {"piper/../../evil", "x"}}},
  };
  for (const auto& c : cases) {
    // Each case starts with a valid piper/piper, so the refusal has to undo or hold back entries
    // that were fine by themselves. The hard link is refused although its target lies inside the
    // archive.
    const auto result = ensure_unpacked(serve(make_tar_gz(c.entries)), data, "piper", "piper");
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(test::read_file(data / "piper" / "piper"), "old program") << c.what;
    EXPECT_FALSE(fs::exists(folders.root() / "evil")) << c.what;
    EXPECT_FALSE(fs::exists(data / "piper.part")) << c.what;
  }
}

using test::SmallDisk;

std::string disk_full_text() {
  return i18n::pick(
      "Je n'ai pas pu enregistrer ma voix : il n'y a plus assez de place sur le disque (il faut environ 150 Mo).",
      "I couldn't save my voice: there isn't enough room left on the disk (it needs about 150 MB).");
}

TEST_F(VoiceTarball, AFullDiskGivesTheStorageFullText) {
  // Only this thread sees the mount, and it must be gone before the fixture's folders are: a local
  // does both.
  const SmallDisk disk(data, "16k");
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  // 64 KiB of zeros as raw deflate, in a zip: a small archive that does not fit unpacked.
  const std::string zeros = std::string("\xed\xc1\x01\x01\x00\x00\x00\x80\x90\xfe\xaf\xee\x08\x0a", 14) +
                            std::string(63, '\0') + "\x6a";
  // The packed data is 14 + 63 + 1 = 78 bytes, well within the 16 KiB disk; unpacked it is 65536
  // bytes, four times the room.
  const std::string zip = test::make_zip({{"piper/piper", std::string(65536, '\0'), false, zeros}});
  server.set("/piper.zip", {200, zip});
  const VoiceFile archive{server.url("/piper.zip"), "piper.zip", test::sha256_of(zip), zip.size()};
  // Served as it is, so here the download itself overflows the disk.
  const std::string big(65536, 'm');
  server.set("/model.bin", {200, big});
  const VoiceFile model{server.url("/model.bin"), "model.bin", test::sha256_of(big), big.size()};

  auto result = ensure_unpacked(archive, data, "piper", "piper");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), disk_full_text()) << "unpacking";
  result = ensure_file(model, data / "model.bin");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), disk_full_text()) << "downloading";
  std::error_code ec;
  // is_empty returns false on an error too, so an unreadable folder fails the test.
  EXPECT_TRUE(fs::is_empty(data, ec)) << "nothing is left behind";
}

}  // namespace
}  // namespace velorin::voice
