// The recorder of file changes and the crash images built from its log.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_trace.h"
#include "platform/files.h"
#include "tests/support/power_cut.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::TraceEvent;
using platform::TraceKind;
using testing_support::CrashImages;
using testing_support::DirImage;
using testing_support::FileBytes;
using testing_support::KeepPending;
using testing_support::TempDir;

// Gives 0 when the name cannot be stat'ed, so the number has to be taken while the name still
// stands: A.DAT is asked for before its rename, B.DAT before its erase.
uint64_t InoOf(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// The recording is switched on and off for the whole process, not for one object. TearDown stops
// it even when a fatal assertion leaves the test early, so it does not run on into the next test.
class FileTraceTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearFileFaults(); }
  void TearDown() override { platform::StopFileTrace(); }
  TempDir dir;
};

TEST_F(FileTraceTest, RecordsEveryChangeInOrderWithItsFileAndBytes) {
  // The log holds absolute paths, so the expected ones are built on the canonical directory, with
  // the slash that lets a bare name follow.
  const std::string here = fs::canonical(".").string() + "/";
  platform::StartFileTrace();
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "A.DAT", 4), 0);
  const uint64_t a = InoOf("A.DAT");
  ASSERT_EQ(platform::FileWriteAt(f, 0, "abcdefgh", 8), 0);  // grows the file: a call
  ASSERT_EQ(platform::FileSync(f), 0);
  ASSERT_EQ(platform::FileWriteAt(f, 2, "XY", 2), 0);  // over bytes it holds: the shared mapping
  ASSERT_EQ(platform::FileTruncate(f, 6), 0);
  // The close itself flushes what changed since the last sync: it is the SyncFile at index 5,
  // between the truncate and the rename.
  ASSERT_EQ(platform::FileClose(f), 0);
  // A plain rename brings no directory flush: index 6 is followed directly by the Create of the
  // replace's temp file. Only the replace flushes the directory, at index 11.
  ASSERT_EQ(platform::FileRename("A.DAT", "C.DAT"), 0);
  ASSERT_EQ(platform::ReplaceFile("B.DAT", {1, 2, 3}), 0);
  const uint64_t b = InoOf("B.DAT");
  ASSERT_EQ(platform::FileErase("C.DAT"), 0);
  platform::MarkActReturned(7);
  platform::StopFileTrace();
  ASSERT_EQ(platform::FileErase("B.DAT"), 0);  // not recorded

  const std::vector<TraceEvent>& log = platform::FileTrace();
  std::vector<TraceKind> kinds;
  for (const TraceEvent& e : log) kinds.push_back(e.Kind);
  EXPECT_EQ(kinds, (std::vector<TraceKind>{TraceKind::Create, TraceKind::Write, TraceKind::SyncFile,
                                           TraceKind::Write, TraceKind::Truncate, TraceKind::SyncFile,
                                           TraceKind::Rename, TraceKind::Create, TraceKind::Write,
                                           TraceKind::SyncFile, TraceKind::Rename, TraceKind::SyncDir,
                                           TraceKind::Unlink, TraceKind::ActReturned}));
  ASSERT_EQ(log.size(), kinds.size());
  EXPECT_EQ(log[0].Path, here + "A.DAT");
  EXPECT_EQ(log[1].Path, here + "A.DAT");  // a handle's change says where its file is
  // These six events all belong to one file, the write through the mapping (3) and the flush made
  // by the close (5) included.
  for (int i : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(log[i].Ino, a) << i;
  EXPECT_EQ(log[3].Offset, 2);
  EXPECT_EQ(log[3].Bytes, (FileBytes{'X', 'Y'}));
  // For a truncate, Offset carries the new length.
  EXPECT_EQ(log[4].Offset, 6);
  EXPECT_EQ(log[6].Path, here + "A.DAT");
  EXPECT_EQ(log[6].To, here + "C.DAT");
  // The replace: a temp file beside the target, renamed over it, the directory flushed.
  EXPECT_EQ(log[7].Path.rfind(here + ".B.DAT.", 0), 0u) << log[7].Path;
  // The number was taken from B.DAT after the replace, yet it matches the write to the temp file,
  // because a rename moves the name and keeps the inode.
  EXPECT_EQ(log[8].Ino, b);
  EXPECT_EQ(log[8].Bytes, (FileBytes{1, 2, 3}));
  EXPECT_EQ(log[10].Path, log[7].Path);
  EXPECT_EQ(log[10].To, here + "B.DAT");
  EXPECT_EQ(log[11].Ino, InoOf("."));
  EXPECT_EQ(log[12].Path, here + "C.DAT");
  EXPECT_EQ(log[13].Act, 7);
  // The explicit sync, the one at the close and the one of the replace's temp file: indexes 2, 5
  // and 9.
  EXPECT_EQ(platform::FileTraceCounts().FileSyncs, 3);
  EXPECT_EQ(platform::FileTraceCounts().DirSyncs, 1);
}

// Logs built by hand over a directory that held OLD.DAT ("old!").
class CrashImageTest : public ::testing::Test {
 protected:
  // OLD.DAT must be written before the snapshot, which is the durable state the images start from
  // and the source of its inode number.
  void SetUp() override {
    TempDir::Write("OLD.DAT", {'o', 'l', 'd', '!'});
    before = testing_support::SnapshotDirectory(".");
    path = fs::canonical(".").string() + "/";
    oldIno = before.Files.at("OLD.DAT").first;
  }
  TraceEvent Create(const std::string& name, uint64_t ino) {
    TraceEvent e;
    e.Kind = TraceKind::Create;
    e.Path = path + name;
    e.Ino = ino;
    return e;
  }
  // A write is tied to its file by inode number. The path may stay empty, and is given only where
  // the same number stands for two files.
  static TraceEvent Write(uint64_t ino, int64_t offset, FileBytes bytes, std::string where = "") {
    TraceEvent e;
    e.Kind = TraceKind::Write;
    e.Ino = ino;
    e.Path = std::move(where);
    e.Offset = offset;
    e.Bytes = std::move(bytes);
    return e;
  }
  // Takes a file's inode with SyncFile and the directory's, before.DirIno, with SyncDir.
  static TraceEvent Sync(TraceKind kind, uint64_t ino) {
    TraceEvent e;
    e.Kind = kind;
    e.Ino = ino;
    return e;
  }
  TraceEvent Rename(const std::string& from, const std::string& to) {
    TraceEvent e;
    e.Kind = TraceKind::Rename;
    e.Path = path + from;
    e.To = path + to;
    return e;
  }
  TraceEvent Unlink(const std::string& name) {
    TraceEvent e;
    e.Kind = TraceKind::Unlink;
    e.Path = path + name;
    return e;
  }

  TempDir dir;
  testing_support::DirSnapshot before;
  std::string path;
  uint64_t oldIno = 0;
  // The inode number of files that exist only in a log. It must differ from oldIno and
  // before.DirIno, or their events would be mixed up.
  static constexpr uint64_t kNew = 987654321;
};

// CutBefore(n) cuts the power after the first n events. At 1 the two bytes at offset 1 are
// pending: None leaves "old!", All gives "oLD!". At 2 the flush has made them durable, so even
// None shows them.
TEST_F(CrashImageTest, AWriteIsDurableOnlyOnceItsFileIsFlushed) {
  CrashImages images(".", before, {Write(oldIno, 1, {'L', 'D'}), Sync(TraceKind::SyncFile, oldIno)});
  images.CutBefore(1);
  EXPECT_EQ(images.Image(KeepPending::None, 1), (DirImage{{"OLD.DAT", {'o', 'l', 'd', '!'}}}));
  EXPECT_EQ(images.Image(KeepPending::All, 1), (DirImage{{"OLD.DAT", {'o', 'L', 'D', '!'}}}));
  images.CutBefore(2);
  EXPECT_EQ(images.Image(KeepPending::None, 1), (DirImage{{"OLD.DAT", {'o', 'L', 'D', '!'}}}));
}

// The pattern of a replace: a flushed temp file renamed over the old name.
TEST_F(CrashImageTest, NamesChangeOnlyOnceTheDirectoryIsFlushedAndDataFollowsTheFile) {
  // The events count from 0: create, write, file flush, directory flush, rename, write, directory
  // flush, unlink. Each cut below keeps those before its number.
  CrashImages images(".", before,
                     {Create("T.TMP", kNew), Write(kNew, 0, {'n', 'e', 'w'}), Sync(TraceKind::SyncFile, kNew),
                      Sync(TraceKind::SyncDir, before.DirIno), Rename("T.TMP", "OLD.DAT"),
                      Write(kNew, 3, {'?'}), Sync(TraceKind::SyncDir, before.DirIno), Unlink("OLD.DAT")});
  // KeepPending::All keeps pending data but no pending names, so T.TMP is absent although its
  // bytes are flushed.
  images.CutBefore(3);  // flushed, but its name not yet
  EXPECT_EQ(images.Image(KeepPending::All, 1), (DirImage{{"OLD.DAT", {'o', 'l', 'd', '!'}}}));
  images.CutBefore(4);
  EXPECT_EQ(images.Image(KeepPending::None, 1),
            (DirImage{{"OLD.DAT", {'o', 'l', 'd', '!'}}, {"T.TMP", {'n', 'e', 'w'}}}));
  // The durable name of the new inode is still T.TMP, so the pending '?' shows up there and
  // OLD.DAT keeps its old bytes.
  images.CutBefore(6);  // renamed, the directory not flushed since
  EXPECT_EQ(images.Image(KeepPending::All, 1),
            (DirImage{{"OLD.DAT", {'o', 'l', 'd', '!'}}, {"T.TMP", {'n', 'e', 'w', '?'}}}));
  // The flush at 6 made the rename durable, but not the '?': a directory flush does not cover a
  // file's data, so None drops it.
  images.CutBefore(8);  // removed, the directory not flushed since
  EXPECT_EQ(images.Image(KeepPending::None, 1), (DirImage{{"OLD.DAT", {'n', 'e', 'w'}}}));
}

// OLD.DAT removed (its name still durable), and its inode number given to a
// file of another directory: that file's writes are not OLD.DAT's.
TEST_F(CrashImageTest, AFileElsewhereWithAFreedInodeNumberIsNotOurs) {
  // path ends in a slash: the first parent_path only strips that, the second goes up one
  // directory.
  const std::string elsewhere = fs::path(path).parent_path().parent_path().string() + "/X.DAT";
  TraceEvent create = Create("X.DAT", oldIno);
  create.Path = elsewhere;
  CrashImages images(".", before, {Unlink("OLD.DAT"), create, Write(oldIno, 0, {'x', 'x'}, elsewhere)});
  images.CutBefore(3);
  // Matched by inode number alone, the write would turn OLD.DAT into "xxd!".
  EXPECT_EQ(images.Image(KeepPending::All, 1), (DirImage{{"OLD.DAT", {'o', 'l', 'd', '!'}}}));
}

// A write over four sectors' parts: each part old or new on its own, and in
// some images one kept part torn, its start new and its end old.
TEST_F(CrashImageTest, AnUnflushedWriteLandsSectorBySectorAndOneSectorMayTear) {
  // The zeros and the name are flushed, so at the cut only the last write is pending: 1536 bytes
  // of 0xFF, from 256 up to 1792.
  const FileBytes zeros(2048, 0);
  CrashImages images(".", before,
                     {Create("S.DAT", kNew), Write(kNew, 0, zeros), Sync(TraceKind::SyncFile, kNew),
                      Sync(TraceKind::SyncDir, before.DirIno), Write(kNew, 256, FileBytes(1536, 0xFF))});
  images.CutBefore(5);
  // The write's range split at the multiples of 512: half a sector at either end and two whole
  // ones between.
  const int parts[][2] = {{256, 512}, {512, 1024}, {1024, 1536}, {1536, 1792}};
  int mixed = 0, torn = 0;
  // The seed picks the image, so a failure can be repeated from the number in its message.
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const FileBytes s = images.Image(KeepPending::Random, seed).at("S.DAT");
    ASSERT_EQ(s.size(), 2048u);
    int kept = 0, tornHere = 0;
    for (const auto& [from, to] : parts) {
      // Counts the new bytes from the start of the part. Reaching the end means the part was kept,
      // stopping midway that it was torn, and not moving that it was lost.
      int at = from;
      while (at < to && s[at] == 0xFF) ++at;
      for (int i = at; i < to; ++i) ASSERT_EQ(s[i], 0) << "seed " << seed << " byte " << i;
      kept += at == to;
      tornHere += at > from && at < to;
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s[i], 0);
    ASSERT_LE(tornHere, 1) << "seed " << seed;
    // Mixed means at least one part kept whole and at least one lost: 2 kept and 1 torn count, 3
    // kept and 1 torn do not, as nothing is lost there.
    mixed += kept > 0 && kept + tornHere < 4;
    torn += tornHere;
  }
  // The checks in the loop would also pass if every image were all old or all new. These two
  // demand that mixed and torn images really occur among the 200.
  EXPECT_GT(mixed, 20);
  EXPECT_GT(torn, 20);
}

}  // namespace
