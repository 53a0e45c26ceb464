#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

namespace {

using platform::FileOp;
using testing_support::TempDir;

class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ClearFileFaults(); }
  TempDir dir;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST_F(FilesTest, RecordsAreWrittenAndReadByNumber) {
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "R.DAT", 4), 0);
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  EXPECT_EQ(platform::FileWrite(f, a), 0);
  EXPECT_EQ(platform::FileWrite(f, b), 0);
  int64_t length = 0;
  EXPECT_EQ(platform::FileLength(f, length), 0);
  EXPECT_EQ(length, 8);

  uint8_t got[4] = {};
  bool atEnd = true;
  EXPECT_EQ(platform::FileSeek(f, 1), 0);
  EXPECT_EQ(platform::FileEof(f, atEnd), 0);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(platform::FileRead(f, got), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), Bytes({5, 6, 7, 8}));
  EXPECT_EQ(platform::FileEof(f, atEnd), 0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(platform::FileRead(f, got), 100) << "reading past the end is a short read";

  // Rewriting record 0 in place leaves the rest alone.
  EXPECT_EQ(platform::FileSeek(f, 0), 0);
  EXPECT_EQ(platform::FileWrite(f, b), 0);
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(TempDir::Read("R.DAT"), Bytes({5, 6, 7, 8, 5, 6, 7, 8}));
}

TEST_F(FilesTest, PartialLastRecordIsAShortRead) {
  TempDir::Write("P.DAT", Bytes({1, 2, 3, 4, 5, 6}));
  platform::RecFile f;
  ASSERT_EQ(platform::FileOpen(f, "P.DAT", 4), 0);
  uint8_t got[4];
  EXPECT_EQ(platform::FileSeek(f, 1), 0);
  bool atEnd = false;
  EXPECT_EQ(platform::FileEof(f, atEnd), 0);
  EXPECT_TRUE(atEnd) << "two bytes are not a whole record";
  EXPECT_EQ(platform::FileRead(f, got), 100);
}

TEST_F(FilesTest, OpenFailuresGiveDosCodes) {
  platform::RecFile f;
  EXPECT_EQ(platform::FileOpen(f, "MISSING.DAT", 8), 2);
  EXPECT_EQ(platform::FileOpen(f, "NODIR/X.DAT", 8), 2);
  TempDir::Write("PLAIN", {});
  EXPECT_EQ(platform::FileOpen(f, "PLAIN/X.DAT", 8), 3);
  std::filesystem::create_directory("SUB");
  EXPECT_EQ(platform::FileOpen(f, "SUB", 8), 5);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(FilesTest, ClosedFileOperationsGiveFileNotOpen) {
  platform::RecFile f;
  uint8_t rec[8] = {};
  int64_t length;
  EXPECT_EQ(platform::FileSeek(f, 0), 103);
  EXPECT_EQ(platform::FileRead(f, rec), 103);
  EXPECT_EQ(platform::FileWrite(f, rec), 103);
  EXPECT_EQ(platform::FileLength(f, length), 103);
  EXPECT_EQ(platform::FileClose(f), 103);
  ASSERT_EQ(platform::FileCreate(f, "C.DAT", 8), 0);
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(platform::FileClose(f), 103) << "closing twice";
}

TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  TempDir::Write("E.DAT", Bytes({9, 9, 9, 9}));
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "E.DAT", 2), 0);
  int64_t length = -1;
  EXPECT_EQ(platform::FileLength(f, length), 0);
  EXPECT_EQ(length, 0);
}

TEST_F(FilesTest, NamesMatchWithoutRegardToCase) {
  TempDir::Write("tsmove01.dat", Bytes({1, 2}));
  EXPECT_TRUE(platform::FileExists("TSMOVE01.DAT"));
  EXPECT_EQ(platform::ResolveFileName("TSMOVE01.DAT"), "tsmove01.dat");
  EXPECT_EQ(platform::ResolveFileName("NONE.DAT"), "NONE.DAT");

  platform::RecFile f;
  ASSERT_EQ(platform::FileOpen(f, "TsMove01.Dat", 2), 0);
  EXPECT_EQ(f.Name(), "TsMove01.Dat");
  uint8_t rec[2] = {7, 7};
  EXPECT_EQ(platform::FileWrite(f, rec), 0);
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(TempDir::Read("tsmove01.dat"), Bytes({7, 7}));

  ASSERT_EQ(platform::FileCreate(f, "TSMOVE01.DAT", 2), 0) << "create empties the same file";
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_FALSE(TempDir::Exists("TSMOVE01.DAT"));
  EXPECT_TRUE(TempDir::Read("tsmove01.dat").empty());

  EXPECT_EQ(platform::ReplaceFile("TSMOVE01.DAT", Bytes({3})), 0);
  EXPECT_EQ(TempDir::Read("tsmove01.dat"), Bytes({3}));
  EXPECT_FALSE(TempDir::Exists("TSMOVE01.DAT"));

  EXPECT_EQ(platform::FileRename("TSMOVE01.DAT", "TSMOVE02.DAT"), 0);
  EXPECT_FALSE(TempDir::Exists("tsmove01.dat"));
  EXPECT_EQ(TempDir::Read("TSMOVE02.DAT"), Bytes({3}));

  EXPECT_EQ(platform::FileErase("tsmove02.dat"), 0);
  EXPECT_FALSE(platform::FileExists("TSMOVE02.DAT"));
  EXPECT_EQ(platform::FileErase("TSMOVE02.DAT"), 2);
  EXPECT_EQ(platform::FileRename("TSMOVE02.DAT", "X.DAT"), 2);
}

TEST_F(FilesTest, RenameOntoAnExistingFileIsRefusedAndChangesNothing) {
  TempDir::Write("a.dat", Bytes({1}));
  TempDir::Write("b.dat", Bytes({2}));
  for (const char* target : {"b.dat", "B.DAT"}) {
    EXPECT_EQ(platform::FileRename("A.DAT", target), 5) << target;
    EXPECT_EQ(TempDir::Read("a.dat"), Bytes({1})) << target;
    EXPECT_EQ(TempDir::Read("b.dat"), Bytes({2})) << target;
  }
  EXPECT_FALSE(TempDir::Exists("B.DAT"));

  EXPECT_EQ(platform::FileRename("a.dat", "A.DAT"), 0) << "a change of case alone";
  EXPECT_FALSE(TempDir::Exists("a.dat"));
  EXPECT_EQ(TempDir::Read("A.DAT"), Bytes({1}));
  EXPECT_EQ(platform::FileRename("A.DAT", "A.DAT"), 0) << "onto its own name";
  EXPECT_EQ(TempDir::Read("A.DAT"), Bytes({1}));
}

TEST_F(FilesTest, ReplaceFileKeepsPermissionsAndLeavesNoTemporary) {
  TempDir::Write("G.DAT", Bytes({1, 2, 3}));
  ASSERT_EQ(::chmod("G.DAT", 0640), 0);
  EXPECT_EQ(platform::ReplaceFile("G.DAT", Bytes({4, 5})), 0);
  EXPECT_EQ(TempDir::Read("G.DAT"), Bytes({4, 5}));
  struct stat st{};
  ASSERT_EQ(::stat("G.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  EXPECT_EQ(platform::ReplaceFile("NEW.DAT", Bytes({6})), 0);
  EXPECT_EQ(TempDir::Read("NEW.DAT"), Bytes({6}));

  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);
}

TEST_F(FilesTest, FailedReplaceLeavesTheOldFileAndRemovesTheTemporary) {
  std::filesystem::create_directory("D.DAT");
  TempDir::Write("D.DAT/inside", Bytes({1}));
  EXPECT_NE(platform::ReplaceFile("D.DAT", Bytes({9})), 0);
  EXPECT_TRUE(std::filesystem::is_directory("D.DAT"));
  EXPECT_EQ(TempDir::Read("D.DAT/inside"), Bytes({1}));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);

  EXPECT_EQ(platform::ReplaceFile("NODIR/X.DAT", Bytes({1})), 2);
}

TEST_F(FilesTest, ReadWholeFileReadsEverything) {
  std::vector<uint8_t> big(10000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  TempDir::Write("BIG.DAT", big);
  std::vector<uint8_t> got = {42};
  EXPECT_EQ(platform::ReadWholeFile("big.dat", got), 0);
  EXPECT_EQ(got, big);
  EXPECT_EQ(platform::ReadWholeFile("NONE.DAT", got), 2);
}

TEST_F(FilesTest, TextFileLinesEndInCarriageReturnLineFeed) {
  TempDir::Write("T.TXT", Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
  {
    platform::TextFile t;
    ASSERT_EQ(platform::TextFileCreate(t, "T.TXT"), 0);
    EXPECT_EQ(platform::TextFileWriteLine(t, "ab"), 0);
    EXPECT_EQ(platform::TextFileWriteLine(t, ""), 0);
    EXPECT_EQ(platform::TextFileClose(t), 0);
    EXPECT_EQ(platform::TextFileClose(t), 103);
    EXPECT_EQ(platform::TextFileWriteLine(t, "late"), 103);
  }
  EXPECT_EQ(TempDir::Read("T.TXT"), Bytes({'a', 'b', 13, 10, 13, 10}));
}

TEST_F(FilesTest, InjectedFaultHitsTheNthOperationOfItsKindOnly) {
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "F.DAT", 1), 0);
  platform::InjectFileFault(FileOp::Write, 2, 101);
  platform::InjectFileFault(FileOp::Close, 1, 6);
  const uint8_t x = 'x', y = 'y', z = 'z';
  EXPECT_EQ(platform::FileSeek(f, 0), 0) << "other kinds do not count";
  EXPECT_EQ(platform::FileWrite(f, &x), 0);
  EXPECT_EQ(platform::FileWrite(f, &y), 101);
  EXPECT_EQ(platform::FileWrite(f, &z), 0) << "a fault fires once";
  EXPECT_EQ(platform::FileClose(f), 6);
  EXPECT_TRUE(f.IsOpen()) << "the failing operation does nothing";
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(TempDir::Read("F.DAT"), Bytes({'x', 'z'}));

  platform::InjectFileFault(FileOp::Open, 1, 4);
  platform::ClearFileFaults();
  EXPECT_EQ(platform::FileOpen(f, "F.DAT", 1), 0);
}

TEST_F(FilesTest, InjectedFaultCoversEveryOperationKind) {
  TempDir::Write("K.DAT", Bytes({1, 2}));
  platform::RecFile f;
  uint8_t rec[2];
  int64_t length;
  platform::InjectFileFault(FileOp::Open, 1, 4);
  EXPECT_EQ(platform::FileOpen(f, "K.DAT", 2), 4);
  ASSERT_EQ(platform::FileOpen(f, "K.DAT", 2), 0);
  const std::pair<FileOp, std::function<int()>> cases[] = {
      {FileOp::Seek, [&] { return platform::FileSeek(f, 0); }},
      {FileOp::Read, [&] { return platform::FileRead(f, rec); }},
      {FileOp::Length, [&] { return platform::FileLength(f, length); }},
      {FileOp::Erase, [] { return platform::FileErase("K.DAT"); }},
      {FileOp::Rename, [] { return platform::FileRename("K.DAT", "L.DAT"); }},
      {FileOp::Replace, [] { return platform::ReplaceFile("K.DAT", {}); }},
      {FileOp::Create, [] {
         platform::TextFile t;
         return platform::TextFileCreate(t, "K.DAT");
       }},
  };
  for (const auto& [op, run] : cases) {
    platform::InjectFileFault(op, 1, 17);
    EXPECT_EQ(run(), 17) << static_cast<int>(op);
  }
  EXPECT_EQ(TempDir::Read("K.DAT"), Bytes({1, 2})) << "nothing was done";
}

TEST_F(FilesTest, MovedRecFileOwnsTheHandle) {
  platform::RecFile a;
  ASSERT_EQ(platform::FileCreate(a, "M.DAT", 1), 0);
  platform::RecFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  const uint8_t v = 5;
  EXPECT_EQ(platform::FileWrite(b, &v), 0);
  platform::RecFile c;
  c = std::move(b);
  EXPECT_EQ(platform::FileWrite(c, &v), 0);
  EXPECT_EQ(platform::FileClose(c), 0);
  EXPECT_EQ(TempDir::Read("M.DAT"), Bytes({5, 5}));
}

TEST_F(FilesTest, ResultCodeTextsFollowTheDosTable) {
  const std::pair<int, const char*> cases[] = {
      {2, "File not found"},      {3, "Path not found"},       {5, "File access denied"},
      {17, "Cannot rename across drives"}, {100, "Disk read error"},
      {101, "Disk write error"},  {103, "File not open"},      {204, "Invalid pointer operation"},
      {0, ""},                    {7, ""},                     {1000, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(platform::ResultCodeText(code), text) << code;
}

}  // namespace
