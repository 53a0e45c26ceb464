/*
 * Drives the file layer through its public calls and checks each result twice: the returned number
 * (0 for success, otherwise a DOS code such as 2, 5, 100 or 103) and the bytes that stand on disk
 * afterwards. The early tests cover record and text files, names, renames and injected faults;
 * then come whole-file replacement and the cache and mapping behind the handles. File names are
 * relative, so a test works inside the temporary directory its fixture holds. Armed faults, the
 * last error text and the change count belong to no handle, so tests that arm faults clear them on
 * the way out. Disk content is read back through TempDir, not through the layer under test.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FileOp;
using testing_support::TempDir;

// Fixture for tests that may arm faults. The TempDir member exists before the test body starts and
// outlives TearDown, so relative names resolve inside it for the whole test.
class FilesTest : public ::testing::Test {
 protected:
  // Faults are armed without naming a handle, so one that never fired would otherwise hit a file
  // call in the next test.
  void TearDown() override { platform::ClearFileFaults(); }
  TempDir dir;
};

// Takes ints so that numbers and character literals can share one list without narrowing errors;
// each value keeps its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Positions are record numbers, not bytes: with a record size of 4, seeking to 1 lands on byte 4.
// A write or read moves the position on by one record, so two writes in a row fill records 0 and 1
// and give a length of 8 bytes.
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
  // Starts as true so that the false expected below must have been stored by the call.
  bool atEnd = true;
  EXPECT_EQ(platform::FileSeek(f, 1), 0);
  EXPECT_EQ(platform::FileEof(f, atEnd), 0);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(platform::FileRead(f, got), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), Bytes({5, 6, 7, 8}));
  // Record 1 was the last, so reading it leaves the position at the end and the next read gives
  // 100.
  EXPECT_EQ(platform::FileEof(f, atEnd), 0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(platform::FileRead(f, got), 100) << "reading past the end is a short read";

  // Rewriting record 0 in place leaves the rest alone.
  EXPECT_EQ(platform::FileSeek(f, 0), 0);
  // The seek before this write is needed because the position still stands at the end. Without it,
  // b would be appended as a third record.
  EXPECT_EQ(platform::FileWrite(f, b), 0);
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(TempDir::Read("R.DAT"), Bytes({5, 6, 7, 8, 5, 6, 7, 8}));
}

// With records of 4, a file of 6 bytes holds one whole record and a rest of 2. Record 1 starts at
// byte 4, where the end already counts as reached because no whole record follows, and a read
// there gives the same 100 as a read at the true end.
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

// A missing file and a missing directory on the way both give 2. A plain file used as a directory
// gives 3, and opening a directory itself gives 5. After these failures the handle must still be
// closed.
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

// A handle that was never opened and one that has been closed answer alike with 103. The length
// variable needs no start value, since the failing call's output isn't looked at.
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
  // Starts at -1 so that the 0 below shows the call stored a length.
  int64_t length = -1;
  EXPECT_EQ(platform::FileLength(f, length), 0);
  EXPECT_EQ(length, 0);
}

// Walks one file through the calls that take a name, each time in another spelling than the one on
// disk. On a case-sensitive file system a call that skipped the lookup would miss the file or make
// a second one beside it, which is why the upper-case name is checked for absence after each
// create and replace.
TEST_F(FilesTest, NamesMatchWithoutRegardToCase) {
  TempDir::Write("tsmove01.dat", Bytes({1, 2}));
  EXPECT_TRUE(platform::FileExists("TSMOVE01.DAT"));
  // An existing file resolves to its spelling on disk; a name with no match comes back unchanged,
  // so that it can be used to create the file.
  EXPECT_EQ(platform::ResolveFileName("TSMOVE01.DAT"), "tsmove01.dat");
  EXPECT_EQ(platform::ResolveFileName("NONE.DAT"), "NONE.DAT");

  platform::RecFile f;
  ASSERT_EQ(platform::FileOpen(f, "TsMove01.Dat", 2), 0);
  // The handle keeps the name its caller gave, not the spelling found on disk.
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

  // The source is found without regard to case, but the new name is taken exactly as given: the
  // file is now TSMOVE02.DAT in capitals.
  EXPECT_EQ(platform::FileRename("TSMOVE01.DAT", "TSMOVE02.DAT"), 0);
  EXPECT_FALSE(TempDir::Exists("tsmove01.dat"));
  EXPECT_EQ(TempDir::Read("TSMOVE02.DAT"), Bytes({3}));

  EXPECT_EQ(platform::FileErase("tsmove02.dat"), 0);
  EXPECT_FALSE(platform::FileExists("TSMOVE02.DAT"));
  EXPECT_EQ(platform::FileErase("TSMOVE02.DAT"), 2);
  EXPECT_EQ(platform::FileRename("TSMOVE02.DAT", "X.DAT"), 2);
}

// The target is looked up without regard to case, so B.DAT is refused because b.dat is there. The
// refusal must come before anything is moved, since a plain POSIX rename would silently overwrite
// the target.
TEST_F(FilesTest, RenameOntoAnExistingFileIsRefusedAndChangesNothing) {
  TempDir::Write("a.dat", Bytes({1}));
  TempDir::Write("b.dat", Bytes({2}));
  for (const char* target : {"b.dat", "B.DAT"}) {
    EXPECT_EQ(platform::FileRename("A.DAT", target), 5) << target;
    EXPECT_EQ(TempDir::Read("a.dat"), Bytes({1})) << target;
    EXPECT_EQ(TempDir::Read("b.dat"), Bytes({2})) << target;
  }
  EXPECT_FALSE(TempDir::Exists("B.DAT"));

  // Here the only match for the target is the source itself, so the rename goes ahead. A check
  // that merely asked whether the target name exists would refuse a change of case.
  EXPECT_EQ(platform::FileRename("a.dat", "A.DAT"), 0) << "a change of case alone";
  EXPECT_FALSE(TempDir::Exists("a.dat"));
  EXPECT_EQ(TempDir::Read("A.DAT"), Bytes({1}));
  EXPECT_EQ(platform::FileRename("A.DAT", "A.DAT"), 0) << "onto its own name";
  EXPECT_EQ(TempDir::Read("A.DAT"), Bytes({1}));
}

// A replace by way of a temporary file and a rename gives the name to a new file, whose mode would
// come from its creation. The test therefore sets 0640, a mode unlikely to arise by default, and
// expects it to be carried over.
TEST_F(FilesTest, ReplaceFileKeepsPermissionsAndLeavesNoTemporary) {
  TempDir::Write("G.DAT", Bytes({1, 2, 3}));
  ASSERT_EQ(::chmod("G.DAT", 0640), 0);
  EXPECT_EQ(platform::ReplaceFile("G.DAT", Bytes({4, 5})), 0);
  EXPECT_EQ(TempDir::Read("G.DAT"), Bytes({4, 5}));
  struct stat st{};
  ASSERT_EQ(::stat("G.DAT", &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permission bits with setuid,
  // setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  EXPECT_EQ(platform::ReplaceFile("NEW.DAT", Bytes({6})), 0);
  EXPECT_EQ(TempDir::Read("NEW.DAT"), Bytes({6}));

  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  // G.DAT and NEW.DAT; a third entry would be a temporary left behind.
  EXPECT_EQ(entries, 2);
}

// A directory with something in it stands where the file should go, so the new content can't be
// moved into place. Only failure is demanded there, not a particular code; what matters is that
// the directory and its content survive and that D.DAT is the one entry left.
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
  // Holds a byte beforehand, so the comparison fails if the call appends instead of replacing the
  // content.
  std::vector<uint8_t> got = {42};
  EXPECT_EQ(platform::ReadWholeFile("big.dat", got), 0);
  EXPECT_EQ(got, big);
  EXPECT_EQ(platform::ReadWholeFile("NONE.DAT", got), 2);
}

// A sparse file of 150 GiB: read whole it is refused from its length, and
// its start is read with the whole length given in 64 bits.
TEST_F(FilesTest, AHugeFileIsJudgedFromItsLengthAndOnlyItsStartIsRead) {
  // Three real bytes at the start; the truncate below then extends the file to 161061273600 bytes
  // without storing the rest. That length doesn't fit in 32 bits, so a narrowed length would show
  // up as a wrong value.
  TempDir::Write("HUGE.DAT", Bytes({9, 8, 7}));
  const int64_t huge = 150LL << 30;
  ASSERT_EQ(truncate("HUGE.DAT", huge), 0);
  std::vector<uint8_t> got = {42};
  EXPECT_EQ(platform::ReadWholeFile("HUGE.DAT", got), platform::kNotEnoughMemory);
  // The byte put in beforehand must be gone: a refused read leaves an empty vector, not the
  // caller's old content.
  EXPECT_TRUE(got.empty());

  int64_t length = 0;
  // Asks for 5 bytes and gets the three written ones plus two zeros from the hole, while the
  // length still tells the size of the whole file. A limit of 0 is valid too, and is a way to ask
  // for the length alone.
  EXPECT_EQ(platform::ReadFileStart("huge.dat", 5, got, length), 0);
  EXPECT_EQ(length, huge);
  EXPECT_EQ(got, Bytes({9, 8, 7, 0, 0}));
  EXPECT_EQ(platform::ReadFileStart("HUGE.DAT", 0, got, length), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(length, huge);
  EXPECT_EQ(platform::ReadFileStart("NONE.DAT", 5, got, length), 2);
  std::filesystem::create_directory("SUB");
  EXPECT_EQ(platform::ReadFileStart("SUB", 5, got, length), 5);
}

// Create drops the old content. The lines "ab" and an empty one then give six bytes: two letters
// and two CR LF pairs. After the close, both a second close and a late write answer 103, and the
// late line must not reach the file.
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

// Each kind of operation has its own count, which starts when the fault is armed. The seek uses up
// neither fault, the first write passes and the second fails with the code given.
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
  // A fault strikes before the operation does any work: the handle stays open after the failed
  // close, so the next close succeeds. In the same way the failed write of y didn't move the
  // position, so z lands at byte 1 and the file reads x, z.
  EXPECT_TRUE(f.IsOpen()) << "the failing operation does nothing";
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(TempDir::Read("F.DAT"), Bytes({'x', 'z'}));

  // The fault armed for the next open is dropped by the clear, so the open succeeds. This is what
  // the fixtures' TearDown relies on.
  platform::InjectFileFault(FileOp::Open, 1, 4);
  platform::ClearFileFaults();
  EXPECT_EQ(platform::FileOpen(f, "F.DAT", 1), 0);
}

TEST_F(FilesTest, InjectedFaultCoversEveryOperationKind) {
  TempDir::Write("K.DAT", Bytes({1, 2}));
  platform::RecFile f;
  uint8_t rec[2];
  int64_t length;
  // Open is tried on its own because the cases below need f open.
  platform::InjectFileFault(FileOp::Open, 1, 4);
  EXPECT_EQ(platform::FileOpen(f, "K.DAT", 2), 4);
  ASSERT_EQ(platform::FileOpen(f, "K.DAT", 2), 0);
  // Each entry pairs a kind with a call that performs it. Erase, rename, replace and create would
  // destroy K.DAT if they got through, so the unchanged bytes at the end show that the fault
  // stopped them in time.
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
    // Armed just before its own call, so each fault is used up before the next kind is tried.
    platform::InjectFileFault(op, 1, 17);
    EXPECT_EQ(run(), 17) << static_cast<int>(op);
  }
  EXPECT_EQ(TempDir::Read("K.DAT"), Bytes({1, 2})) << "nothing was done";
}

// Seven bytes in records of 2 make three whole records and half of a fourth. The combined calls
// must use up one seek and one read each, and the flag tells the caller which of the two the
// returned code belongs to.
TEST_F(FilesTest, ARecordReadCountsAsOneSeekAndOneReadAndSaysWhichFailed) {
  TempDir::Write("R.DAT", Bytes({1, 2, 3, 4, 5, 6, 7}));
  platform::RecFile f;
  ASSERT_EQ(platform::FileOpen(f, "R.DAT", 2), 0);
  uint8_t rec[2] = {};
  const uint8_t* at = nullptr;
  // Set to true so that the first call has to clear it: its failure lies in the seek.
  bool readFailed = true;

  platform::InjectFileFault(FileOp::Seek, 1, 17);
  platform::InjectFileFault(FileOp::Read, 1, 18);
  // Both faults are armed, but the call stops at the seek and leaves the read fault waiting. The
  // second call gets through its seek and meets that one, with code 18.
  EXPECT_EQ(platform::FileReadRecord(f, 1, rec, readFailed), 17);
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(platform::FileReadRecord(f, 1, rec, readFailed), 18) << "the failed seek read nothing";
  EXPECT_TRUE(readFailed);

  // Armed for the second operation of each kind: the view uses the first seek and the first read,
  // so the plain seek and read after it are the ones that fail.
  platform::InjectFileFault(FileOp::Seek, 2, 19);
  platform::InjectFileFault(FileOp::Read, 2, 20);
  ASSERT_EQ(platform::FileViewRecord(f, 1, rec, at, readFailed), 0);
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(std::vector<uint8_t>(at, at + 2), Bytes({3, 4}));
  EXPECT_EQ(platform::FileSeek(f, 0), 19) << "one seek counted, the second fails";
  EXPECT_EQ(platform::FileRead(f, rec), 20) << "one read counted, the second fails";
  // The view of record 1 left the position at record 2, and neither failed call moved it, so this
  // read returns bytes 5 and 6.
  ASSERT_EQ(platform::FileRead(f, rec), 0);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + 2), Bytes({5, 6})) << "read where the view left off";

  EXPECT_EQ(platform::FileReadRecord(f, 3, rec, readFailed), 100) << "half a record";
  EXPECT_TRUE(readFailed);
  // A negative record number is rejected with 1 before any read, so the flag stays false.
  EXPECT_EQ(platform::FileReadRecord(f, -1, rec, readFailed), 1);
  EXPECT_FALSE(readFailed);
  ASSERT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(platform::FileReadRecord(f, 0, rec, readFailed), 103);
  EXPECT_FALSE(readFailed) << "a closed file fails at the seek";
}

// A move leaves its source closed and carries over the position as well as the handle: the write
// through b puts byte 0 and the one through c byte 1. If two objects both owned the handle, the
// first to be destroyed would close it for the other.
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

// What a report shows for the codes real failures give: each names its own
// cause, no two codes share a text, and a code with no meaning has none.
TEST_F(FilesTest, EachResultCodeAFailureGivesHasItsOwnText) {
  platform::RecFile f;
  uint8_t rec[8] = {};
  TempDir::Write("PLAIN", {});
  std::filesystem::create_directory("SUB");
  // The array's entries run in order, and the three failed opens leave f closed, so the read in
  // the last entry gives the code for a file that isn't open.
  const std::pair<int, const char*> failures[] = {
      {platform::FileOpen(f, "MISSING.DAT", 8), "not found"},
      {platform::FileOpen(f, "PLAIN/X.DAT", 8), "Path"},
      {platform::FileOpen(f, "SUB", 8), "denied"},
      {platform::FileRead(f, rec), "not open"},
  };
  for (const auto& [code, says] : failures)
    EXPECT_NE(platform::ResultCodeText(code).find(says), std::string::npos)
        << code << ": " << platform::ResultCodeText(code);
  // Maps each text to the first code that gave it. When emplace finds the text already there it
  // adds nothing, and the entry it returns names the earlier code for the message.
  std::map<std::string, int> owner;
  for (int code = 0; code < 2000; ++code) {
    const std::string text = platform::ResultCodeText(code);
    if (text.empty()) continue;
    EXPECT_NE(code, 0) << "success has no text";
    const auto [it, fresh] = owner.emplace(text, code);
    EXPECT_TRUE(fresh) << "codes " << it->second << " and " << code << " both say " << text;
  }
}

}  // namespace

namespace {

using platform::FileOp;
using testing_support::TempDir;

// Every entry of a directory, so that a test can see no temporary was left.
std::vector<std::string> Entries(const std::string& dir) {
  // Sorted because a directory iterator gives no fixed order, and the callers compare the result
  // with a literal list.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Tells whether a path still leads to the same file: writing in place keeps the number, while a
// rename over the name brings in another file's. A failed stat gives 0.
ino_t Inode(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

// Repeatable test content, where size and seed give the same bytes at each call, so expected
// content can be built anew instead of kept. Pattern(3, 1) is 0, 16, 32: the values 1, 132 and
// 263, each shifted right by three bits.
std::vector<uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  return out;
}

class ReplaceTest : public ::testing::Test {
 protected:
  // The faults are shared by the whole process here too, so an unused one must not outlive its
  // test.
  void TearDown() override { platform::ClearFileFaults(); }
  TempDir dir;
};

// Renaming a temporary onto a link would replace the link itself, so the links have to be followed
// first. The name h.dat matches H.DAT, which leads to G.DAT and from there to shared/G.DAT; that
// last file gets the new bytes and keeps its mode.
TEST_F(ReplaceTest, ASymlinkStaysALinkAndItsTargetIsReplaced) {
  std::filesystem::create_directory("shared");
  TempDir::Write("shared/G.DAT", Bytes({1, 2, 3}));
  ASSERT_EQ(::chmod("shared/G.DAT", 0640), 0);
  std::filesystem::create_symlink("shared/G.DAT", "G.DAT");
  std::filesystem::create_symlink("G.DAT", "H.DAT");  // a chain of two
  std::filesystem::create_symlink("shared/NEW.DAT", "N.DAT");  // dangling

  EXPECT_EQ(platform::ReplaceFile("h.dat", Bytes({4, 5})), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("G.DAT"));
  EXPECT_TRUE(std::filesystem::is_symlink("H.DAT"));
  EXPECT_EQ(TempDir::Read("shared/G.DAT"), Bytes({4, 5}));
  struct stat st{};
  ASSERT_EQ(::stat("shared/G.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The link's target doesn't exist yet, so the replace creates it at the place the link points to
  // and leaves the link alone.
  EXPECT_EQ(platform::ReplaceFile("N.DAT", Bytes({6})), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("N.DAT"));
  EXPECT_EQ(TempDir::Read("shared/NEW.DAT"), Bytes({6}));

  // Both directories are listed, since a temporary might have been left beside the link or beside
  // its target.
  EXPECT_EQ(Entries("shared"), (std::vector<std::string>{"G.DAT", "NEW.DAT"}));
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"G.DAT", "H.DAT", "N.DAT", "shared"}));
}

TEST_F(ReplaceTest, ALoopOfLinksIsAPathNotFoundAndCreatesNothing) {
  std::filesystem::create_symlink("L2", "L1");
  std::filesystem::create_symlink("L1", "L2");
  // Two links that point at each other never reach a file. The result is 3, path not found, and
  // neither link is overwritten to get out of the loop.
  EXPECT_EQ(platform::ReplaceFile("L1", Bytes({1})), 3);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"L1", "L2"}));
}

// The directory refusing the temporary file, as a read-only directory or
// mount does; the file itself stays writable.
TEST_F(ReplaceTest, ADirectoryThatRefusesTheTemporaryGetsTheFileRewrittenInPlace) {
  // Both errors mean that the directory takes no new file, and both must lead to the rewrite in
  // place. The old content has six bytes: ten new ones lengthen it, and three need a cut, or the
  // old tail would stay behind them.
  for (int err : {EACCES, EROFS}) {
    for (std::size_t size : {std::size_t{10}, std::size_t{3}}) {  // longer, then shorter
      TempDir::Write("G.DAT", Bytes({9, 9, 9, 9, 9, 9}));
      ino_t before = Inode("G.DAT");
      // This call takes an errno value and lets the layer translate it, unlike InjectFileFault,
      // which takes the result code itself.
      platform::InjectFileError(FileOp::ReplaceTemp, 1, err);
      platform::PreparedReplace prepared;
      // Preparing succeeds although no temporary could be made. It only notes that the commit must
      // write in place, so the file stays as it was and the caller can still back out.
      ASSERT_EQ(platform::PrepareReplace("G.DAT", Pattern(size, 1), prepared), 0) << err;
      EXPECT_TRUE(prepared.InPlace);
      EXPECT_TRUE(prepared.Temp.empty());
      EXPECT_EQ(TempDir::Read("G.DAT"), Bytes({9, 9, 9, 9, 9, 9})) << "nothing until the commit";
      int64_t changes = platform::FileChangeCount();
      EXPECT_EQ(platform::CommitReplace(prepared), 0);
      EXPECT_EQ(platform::FileChangeCount() - changes, 2) << "the write and the cut";
      EXPECT_EQ(TempDir::Read("G.DAT"), Pattern(size, 1)) << err << " " << size;
      EXPECT_EQ(Inode("G.DAT"), before) << "the same file, written over";
      EXPECT_FALSE(prepared.InPlace);
      // The first commit used up the prepared replace, so a second one is answered like an
      // operation on a closed file and writes nothing.
      EXPECT_EQ(platform::CommitReplace(prepared), 103) << "done once";
    }
  }
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"G.DAT"}));

  platform::InjectFileError(FileOp::ReplaceTemp, 1, EACCES);
  platform::PreparedReplace discarded;
  ASSERT_EQ(platform::PrepareReplace("G.DAT", Bytes({1}), discarded), 0);
  // After a discard there is nothing left to commit. The file still holds the three bytes from the
  // loop's last round.
  platform::DiscardReplace(discarded);
  EXPECT_EQ(platform::CommitReplace(discarded), 103);
  EXPECT_EQ(TempDir::Read("G.DAT"), Pattern(3, 1));

  platform::InjectFileError(FileOp::ReplaceTemp, 1, EACCES);
  EXPECT_EQ(platform::ReplaceFile("MISSING.DAT", Bytes({1})), 5) << "no file to write over";
  // Running out of file handles says nothing about the directory, so the error is reported as 4
  // instead of being answered by overwriting the file.
  platform::InjectFileError(FileOp::ReplaceTemp, 1, EMFILE);
  EXPECT_EQ(platform::ReplaceFile("G.DAT", Bytes({1})), 4) << "only a refusing directory";
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"G.DAT"}));
}

// The same for real: a read-only directory holding a writable file. Root
// writes into any directory, so as root the replace runs in a child that
// has given root up.
TEST_F(ReplaceTest, AReadOnlyDirectoryWithAWritableFileTakesTheNewContent) {
  std::filesystem::create_directory("ro");
  TempDir::Write("ro/G.DAT", Bytes({1, 2, 3, 4}));
  const uid_t nobody = 65534;
  bool root = ::geteuid() == 0;
  // Root hands the directory and its content to the other user first, so that after giving up root
  // the child owns the file it has to write.
  if (root) {
    ASSERT_EQ(::chown(dir.Path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown("ro", nobody, nobody), 0);
    ASSERT_EQ(::chown("ro/G.DAT", nobody, nobody), 0);
  }
  ASSERT_EQ(::chmod("ro", 0555), 0);
  auto end = testing_support::RunInChild(
      [&] {
        // The group goes first: once setuid has given root up, setgid would no longer be allowed.
        // Exit status 90 marks a failure to drop root, apart from the codes the replace returns.
        if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(90);
        // Tries to make a file in the directory. Without this check the test could pass by way of
        // a temporary file and show nothing about writing in place.
        int probe = ::open("ro/probe", O_CREAT | O_WRONLY, 0600);
        if (probe >= 0) ::_exit(91);  // the directory was not read-only after all
        ::_exit(platform::ReplaceFile("ro/G.DAT", Bytes({7, 8})));
      },
      10);
  ::chmod("ro", 0755);
  // The mode was set back before these checks, because a failed ASSERT leaves the test at once and
  // would otherwise leave a read-only directory for the cleanup.
  ASSERT_TRUE(end.exited) << end.Describe();
  ASSERT_NE(end.status, 91) << "the directory took a new file";
  EXPECT_EQ(end.status, 0) << end.Describe();
  EXPECT_EQ(TempDir::Read("ro/G.DAT"), Bytes({7, 8}));
  EXPECT_EQ(Entries("ro"), (std::vector<std::string>{"G.DAT"}));
}

// A full disk at each step of a replace: the old file stays, the temporary
// goes, and the OS's reason is kept for the report.
TEST_F(ReplaceTest, AFailingReplaceLeavesTheOldFileAndNamesTheCause) {
  // One failure to provoke: the operation that fails, the errno it fails with, whether the
  // directory refuses the temporary as well, and the result expected.
  struct Case {
    FileOp op;
    int err;
    bool inPlace;
    int code;
  };
  const Case cases[] = {
      {FileOp::ReplaceWrite, ENOSPC, false, 101},
      {FileOp::ReplaceWrite, EDQUOT, false, 101},
      {FileOp::ReplaceWrite, EFBIG, false, 101},
      {FileOp::Rename, ENOSPC, false, 101},
      {FileOp::ReplaceTemp, ENOSPC, false, 101},
      {FileOp::ReplaceWrite, ENOSPC, true, 101},
  };
  for (const auto& c : cases) {
    TempDir::Write("G.DAT", Bytes({1, 2, 3}));
    // Arms a second fault on the temporary file, which sends the replace down the in-place path
    // before the write error strikes there.
    if (c.inPlace) platform::InjectFileError(FileOp::ReplaceTemp, 1, EROFS);
    platform::InjectFileError(c.op, 1, c.err);
    EXPECT_EQ(platform::ReplaceFile("G.DAT", Pattern(5000, 2)), c.code) << static_cast<int>(c.op);
    // Several errno values share the result 101, so the text is what tells a full disk from a
    // used-up quota or a file that is too big.
    EXPECT_EQ(platform::LastFileErrorText(), std::strerror(c.err));
    EXPECT_EQ(TempDir::Read("G.DAT"), Bytes({1, 2, 3})) << static_cast<int>(c.op);
    EXPECT_EQ(Entries("."), (std::vector<std::string>{"G.DAT"}));
    // Clears what a round may have left armed, so that it can't strike in the next one.
    platform::ClearFileFaults();
  }
}

TEST_F(ReplaceTest, AFullDiskUnderARecordWriteIsADiskWriteErrorThatNamesTheCause) {
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "R.DAT", 4), 0);
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  ASSERT_EQ(platform::FileWrite(f, a), 0);
  // Each call would change the file or its length if it got through: the first overwrites record
  // 0, the second would stretch the file to 6 bytes and the truncate to 100. The sync changes no
  // bytes but has to report a full disk in the same way.
  const std::pair<FileOp, std::function<int()>> cases[] = {
      {FileOp::Write, [&] {
         EXPECT_EQ(platform::FileSeek(f, 0), 0);
         return platform::FileWrite(f, b);
       }},
      {FileOp::Write, [&] { return platform::FileWriteAt(f, 2, b, 4); }},
      {FileOp::Truncate, [&] { return platform::FileTruncate(f, 100); }},
      {FileOp::Sync, [&] { return platform::FileSync(f); }},
  };
  for (const auto& [op, run] : cases) {
    platform::InjectFileError(op, 1, ENOSPC);
    EXPECT_EQ(run(), 101) << static_cast<int>(op);
    EXPECT_EQ(platform::LastFileErrorText(), std::strerror(ENOSPC));
    uint8_t got[4] = {};
    int64_t length = 0;
    // Asks through the same handle, so the check covers what the layer believes after the failure
    // as well as the file: still four bytes, with the old values.
    EXPECT_EQ(platform::FileLength(f, length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(platform::FileReadAt(f, 0, got, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), Bytes({1, 2, 3, 4}));
  }
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(TempDir::Read("R.DAT"), Bytes({1, 2, 3, 4}));
}

// ---- the blocks kept in memory ------------------------------------------------

class FileCacheTest : public ::testing::Test {
 protected:
  // No TearDown here, since the tests of this fixture arm no faults.
  TempDir dir;
};

TEST_F(FileCacheTest, WritesReachTheFileAtOnceAndEveryHandleSeesThem) {
  TempDir::Write("S.DAT", Pattern(10000, 3));
  platform::RecFile a, b;
  ASSERT_EQ(platform::FileOpen(a, "S.DAT", 54), 0);
  ASSERT_EQ(platform::FileOpen(b, "S.DAT", 54), 0);
  uint8_t rec[54];
  // Record 75 covers bytes 4050 to 4103 and so crosses byte 4096. Reading it through b first puts
  // the old bytes in memory before a changes them; a stale copy would show up in the second read.
  ASSERT_EQ(platform::FileSeek(b, 75), 0);  // across the first block boundary
  ASSERT_EQ(platform::FileRead(b, rec), 0);

  const std::vector<uint8_t> fresh = Pattern(54, 99);
  ASSERT_EQ(platform::FileSeek(a, 75), 0);
  ASSERT_EQ(platform::FileWrite(a, fresh.data()), 0);
  std::vector<uint8_t> expected = Pattern(10000, 3);
  std::copy(fresh.begin(), fresh.end(), expected.begin() + 75 * 54);
  EXPECT_EQ(TempDir::Read("S.DAT"), expected) << "written through before the call returns";

  ASSERT_EQ(platform::FileSeek(b, 75), 0);
  ASSERT_EQ(platform::FileRead(b, rec), 0);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + 54), fresh);

  // Record 185 starts at byte 9990 of 10000, so the first write runs over the end and makes the
  // length 10044. The second adds record 186 and brings it to 10098, which is 187 * 54.
  ASSERT_EQ(platform::FileSeek(a, 185), 0);  // the file's last whole record, then its end
  ASSERT_EQ(platform::FileWrite(a, fresh.data()), 0);
  ASSERT_EQ(platform::FileWrite(a, fresh.data()), 0);
  int64_t length = 0;
  EXPECT_EQ(platform::FileLength(b, length), 0);
  EXPECT_EQ(length, 187 * 54);
  ASSERT_EQ(platform::FileSeek(b, 186), 0);
  ASSERT_EQ(platform::FileRead(b, rec), 0);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + 54), fresh);

  platform::RecFile c;
  // The name differs in case but leads to the same file. The open handles must see length 0 at
  // once and get a short read, not bytes still held in memory.
  ASSERT_EQ(platform::FileCreate(c, "s.dat", 54), 0) << "emptied under the other handles";
  EXPECT_EQ(platform::FileLength(a, length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(platform::FileSeek(b, 0), 0);
  EXPECT_EQ(platform::FileRead(b, rec), 100);
}

TEST_F(FileCacheTest, ACutFileGrownAgainReadsZerosWhereTheCutWas) {
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "T.DAT", 1), 0);
  const std::vector<uint8_t> bytes = Pattern(5000, 4);
  ASSERT_EQ(platform::FileWriteAt(f, 0, bytes.data(), bytes.size()), 0);
  std::vector<uint8_t> got(5000);
  ASSERT_EQ(platform::FileReadAt(f, 0, got.data(), got.size()), 0);
  // Cuts at 4100, a few bytes beyond 4096, so part of a block stays valid while its tail must be
  // forgotten. If the tail were only hidden by the shorter length, growing the file again would
  // bring the old bytes back.
  ASSERT_EQ(platform::FileTruncate(f, 4100), 0);
  EXPECT_EQ(platform::FileReadAt(f, 0, got.data(), got.size()), 100);
  ASSERT_EQ(platform::FileTruncate(f, 5000), 0);
  const uint8_t far = 7;
  // Between the length of 5000 and byte 9000 nothing is ever written, and that stretch must read
  // as zeros too.
  ASSERT_EQ(platform::FileWriteAt(f, 9000, &far, 1), 0);  // leaves a hole
  std::vector<uint8_t> expected = bytes;
  std::fill(expected.begin() + 4100, expected.end(), 0);
  expected.resize(9001, 0);
  expected[9000] = 7;
  // Filled with 0xEE so that the zeros found afterwards must have come from the read.
  got.assign(9001, 0xEE);
  ASSERT_EQ(platform::FileReadAt(f, 0, got.data(), got.size()), 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(TempDir::Read("T.DAT"), expected);
}

// A file of a megabyte or more is read through its mapping instead of the
// blocks: every handle still sees each write, cut and regrowth at once.
TEST_F(FileCacheTest, ALargeFileReadThroughItsMappingSeesEveryChangeAtOnce) {
  const std::size_t size = std::size_t{3} << 20;
  TempDir::Write("M.DAT", Pattern(size, 6));
  platform::RecFile a, b;
  ASSERT_EQ(platform::FileOpen(a, "M.DAT", 277), 0);
  ASSERT_EQ(platform::FileOpen(b, "M.DAT", 277), 0);
  std::vector<uint8_t> expected = Pattern(size, 6);
  uint8_t rec[277];
  // Record 5000 starts at byte 1385000, well inside the three megabytes. Handle b reads it before
  // a writes there, so the later reads show whether b follows the change.
  ASSERT_EQ(platform::FileSeek(b, 5000), 0);
  ASSERT_EQ(platform::FileRead(b, rec), 0);
  EXPECT_EQ(std::memcmp(rec, expected.data() + 5000 * 277, 277), 0);

  const std::vector<uint8_t> fresh = Pattern(277, 98);
  ASSERT_EQ(platform::FileSeek(a, 5000), 0);
  ASSERT_EQ(platform::FileWrite(a, fresh.data()), 0);  // an overwrite: through the map
  std::copy(fresh.begin(), fresh.end(), expected.begin() + 5000 * 277);
  ASSERT_EQ(platform::FileSeek(b, 5000), 0);
  ASSERT_EQ(platform::FileRead(b, rec), 0);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + 277), fresh);
  bool readFailed = true;
  uint8_t viewed[277];
  ASSERT_EQ(platform::FileReadRecord(b, 5000, viewed, readFailed), 0);  // the read that copies from the map
  EXPECT_EQ(std::vector<uint8_t>(viewed, viewed + 277), fresh);
  EXPECT_EQ(TempDir::Read("M.DAT"), expected);

  const auto cut = static_cast<int64_t>(size / 2 + 100);
  // Cuts to 1572964 bytes and then writes three bytes at the old end, 3145728. What lay between
  // was cut away and must come back as zeros, also for b, which had read the file at its full
  // length.
  ASSERT_EQ(platform::FileTruncate(a, cut), 0);
  const uint8_t far[3] = {7, 8, 9};
  ASSERT_EQ(platform::FileWriteAt(a, static_cast<int64_t>(size), far, 3), 0);  // grown past a hole
  // Shrinking first throws the old bytes away, so the second resize fills with zeros. This mirrors
  // what the file went through.
  expected.resize(static_cast<std::size_t>(cut));
  expected.resize(size, 0);
  expected.insert(expected.end(), far, far + 3);
  std::vector<uint8_t> got(expected.size(), 0xEE);
  ASSERT_EQ(platform::FileReadAt(b, 0, got.data(), got.size()), 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(platform::FileClose(a), 0);
  EXPECT_EQ(TempDir::Read("M.DAT"), expected);

  platform::RecFile c;
  ASSERT_EQ(platform::FileCreate(c, "M.DAT", 277), 0) << "emptied under the other handle";
  int64_t length = -1;
  EXPECT_EQ(platform::FileLength(b, length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(platform::FileSeek(b, 0), 0);
  EXPECT_EQ(platform::FileRead(b, rec), 100);
}

// The count tells that a write happened, not that bytes differ. Anyone who compares counts to
// learn whether a file was touched depends on a rewrite of equal bytes adding exactly 1.
TEST_F(FileCacheTest, RewritingTheSameBytesStillCountsAsAChange) {
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "U.DAT", 4), 0);
  const uint8_t a[4] = {1, 2, 3, 4};
  ASSERT_EQ(platform::FileWrite(f, a), 0);
  for (int i = 0; i < 3; ++i) {
    int64_t before = platform::FileChangeCount();
    ASSERT_EQ(platform::FileSeek(f, 0), 0);
    ASSERT_EQ(platform::FileWrite(f, a), 0);
    EXPECT_EQ(platform::FileChangeCount() - before, 1);
  }
  const uint8_t b[4] = {1, 2, 3, 5};
  // After several writes of equal bytes, a write that differs only in its last byte must still
  // reach the disk.
  ASSERT_EQ(platform::FileWriteAt(f, 0, b, 4), 0);
  EXPECT_EQ(TempDir::Read("U.DAT"), Bytes({1, 2, 3, 5}));
}

// Writes past the end leave holes that later writes fill, in any order, and
// overwrites go in place beside them: every byte lands where it was aimed.
TEST_F(FileCacheTest, WritesAroundHolesInAnyOrderLandWhereAimed) {
  platform::RecFile f;
  ASSERT_EQ(platform::FileCreate(f, "H.DAT", 100), 0);
  std::vector<uint8_t> expected(1000, 0);
  // Writes a pattern at an offset and makes the same change in the expected bytes. A failed ASSERT
  // in here leaves just the lambda, before the expected bytes are touched.
  auto put = [&](int64_t at, std::size_t n, uint8_t seed) {
    const std::vector<uint8_t> bytes = Pattern(n, seed);
    ASSERT_EQ(platform::FileWriteAt(f, at, bytes.data(), n), 0);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
  };
  put(0, 100, 1);
  put(900, 100, 2);  // two holes, filled highest first
  // Splits the gap from 100 to 899 in two: 100 to 499 and 600 to 899 remain unwritten until later
  // calls fill them.
  put(500, 100, 3);
  put(100, 400, 4);
  put(20, 10, 5);    // overwrites, before and past the first hole
  put(950, 30, 6);
  put(600, 300, 7);  // the last hole
  // Covers bytes 550 to 949, across pieces from four earlier writes, so it shows whether a write
  // that spans old boundaries wins everywhere.
  put(550, 400, 8);
  ASSERT_EQ(platform::FileTruncate(f, 700), 0);
  expected.resize(700);
  // Lies wholly inside the 700 bytes left by the cut, so the length stays the same.
  put(650, 40, 9);
  std::vector<uint8_t> got(700);
  ASSERT_EQ(platform::FileReadAt(f, 0, got.data(), got.size()), 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(TempDir::Read("H.DAT"), expected) << "on disk before the close";
  EXPECT_EQ(platform::FileClose(f), 0);
  EXPECT_EQ(TempDir::Read("H.DAT"), expected);
}

// A file only ever written (as a journal is) goes over to its mapping as it
// grows past a megabyte: what it held before, and every write after, reads
// back the same from its own handle and from another.
TEST_F(FileCacheTest, AFileGrownByWritesAlonePastAMegabyteReadsBackWhole) {
  platform::RecFile w;
  ASSERT_EQ(platform::FileCreate(w, "W.DAT", 1), 0);
  // 1572941 bytes, written in steps of 4000. The steps don't line up with the megabyte, so one
  // write begins below it and ends above it.
  const std::vector<uint8_t> bytes = Pattern((std::size_t{3} << 19) + 77, 9);
  for (std::size_t at = 0; at < bytes.size(); at += 4000)
    ASSERT_EQ(platform::FileWriteAt(w, static_cast<int64_t>(at), bytes.data() + at, std::min<std::size_t>(4000, bytes.size() - at)), 0);
  std::vector<uint8_t> expected = bytes;
  const uint8_t mark[5] = {1, 2, 3, 4, 5};
  // Three marks: near the start, in the part written while the file was still below a megabyte,
  // and across the end. The last begins 3 bytes before the end, so it overwrites three bytes and
  // adds two.
  for (int64_t at : {int64_t{10}, int64_t{700000}, static_cast<int64_t>(bytes.size()) - 3}) {
    ASSERT_EQ(platform::FileWriteAt(w, at, mark, 5), 0);
    expected.resize(std::max(expected.size(), static_cast<std::size_t>(at) + 5));
    std::copy(mark, mark + 5, expected.begin() + at);
  }
  platform::RecFile r;
  ASSERT_EQ(platform::FileOpen(r, "W.DAT", 1), 0);
  // The writer has so far only written and the other handle was opened after the last write; both
  // must give the same whole file.
  for (platform::RecFile* f : {&w, &r}) {
    std::vector<uint8_t> got(expected.size(), 0xEE);
    ASSERT_EQ(platform::FileReadAt(*f, 0, got.data(), got.size()), 0);
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(platform::FileClose(r), 0);
  EXPECT_EQ(platform::FileClose(w), 0);
  EXPECT_EQ(TempDir::Read("W.DAT"), expected);
}

// A record read that hits the cache takes its bytes with no further check:
// whatever changed the file, through this handle or another, what it hands
// out is the file as it is now, and never bytes the cache has let go.
TEST_F(FileCacheTest, ARecordTheCacheHandsOutIsTheFileAsItIsNow) {
  constexpr uint16_t kSize = 54;
  TempDir::Write("H.DAT", Pattern(200 * kSize, 2));
  platform::RecFile f, other;
  ASSERT_EQ(platform::FileOpen(f, "H.DAT", kSize), 0);
  ASSERT_EQ(platform::FileOpen(other, "H.DAT", kSize), 0);
  bool mapped = false;
  // Asks the cache for record n without a normal read and copies it at once, since the pointer may
  // not outlast the next change to the file. A null pointer, meaning the record isn't held,
  // becomes an empty vector.
  auto held = [&](int32_t n) {
    const uint8_t* at = platform::FileHeldRecord(f, n, mapped);
    return at == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(at, at + kSize);
  };
  auto onDisk = [&](int32_t n) {
    const std::vector<uint8_t> all = TempDir::Read("H.DAT");
    return std::vector<uint8_t>(all.begin() + n * kSize, all.begin() + (n + 1) * kSize);
  };
  std::vector<uint8_t> whole(200 * kSize);
  // Loads the whole file first, because a record that was never read isn't held and the checks
  // below would get nothing.
  ASSERT_EQ(platform::FileReadAt(f, 0, whole.data(), whole.size()), 0);
  EXPECT_EQ(held(150), onDisk(150));

  const std::vector<uint8_t> fresh = Pattern(kSize, 77);
  ASSERT_EQ(platform::FileSeek(other, 150), 0);
  ASSERT_EQ(platform::FileWrite(other, fresh.data()), 0);
  EXPECT_EQ(held(150), fresh) << "written by the other handle";

  // Cut through the other handle to 100 records: number 150 must no longer be handed out, though
  // it was held a moment ago, while number 99 lies just before the cut and stays available.
  ASSERT_EQ(platform::FileTruncate(other, 100 * kSize), 0);
  EXPECT_TRUE(held(150).empty()) << "cut off";
  EXPECT_EQ(held(99), onDisk(99));

  // Grown by writes alone, the buffer moves as it grows, then gives way to
  // the mapping past a megabyte.
  for (int32_t n = 100; n < 25000; ++n) {
    const std::vector<uint8_t> rec = Pattern(kSize, n % 251);
    ASSERT_EQ(platform::FileSeek(f, n), 0);
    ASSERT_EQ(platform::FileWrite(f, rec.data()), 0);
    // Looks at one point on each side of the megabyte: after record 15000 the file has 810054
    // bytes and is still held in a buffer, after record 24999 it has 1350000 and is mapped. Record
    // 99, older than the growth, must survive both moves.
    if (n == 15000 || n == 24999) {
      EXPECT_EQ(held(n), rec) << n;
      EXPECT_EQ(held(99), onDisk(99)) << n;
      EXPECT_EQ(mapped, n == 24999) << n;
    }
  }

  platform::RecFile emptied;
  ASSERT_EQ(platform::FileCreate(emptied, "h.dat", kSize), 0);
  EXPECT_TRUE(held(0).empty()) << "emptied under the handle";
}

// The memory of a closed file's cache is taken by the next file opened: what
// that one reads is its own bytes, block by block as it loads them, in a
// buffer off the heap and in one of its own alike; and it still grows.
TEST_F(FileCacheTest, AFileOpenedAfterAnotherClosedReadsItsOwnBytes) {
  constexpr uint16_t kSize = 54;
  struct Case {
    int32_t before, after;  // records of the file closed, and of the next
  };
  // The sizes are 162000 bytes followed by 108000, then 918000 followed by 945000. In one pair the
  // next file is smaller than the closed one, in the other it is larger.
  for (const Case c : {Case{3000, 2000}, Case{17000, 17500}}) {
    SCOPED_TRACE(c.before);
    TempDir::Write("A.DAT", Pattern(static_cast<std::size_t>(c.before) * kSize, 1));
    TempDir::Write("B.DAT", Pattern(static_cast<std::size_t>(c.after) * kSize, 8));
    {
      // Lives in its own scope, so its destructor closes the file and gives up its cache before
      // B.DAT is opened.
      platform::RecFile a;
      ASSERT_EQ(platform::FileOpen(a, "A.DAT", kSize), 0);
      std::vector<uint8_t> whole(static_cast<std::size_t>(c.before) * kSize);
      ASSERT_EQ(platform::FileReadAt(a, 0, whole.data(), whole.size()), 0);
    }
    platform::RecFile b;
    ASSERT_EQ(platform::FileOpen(b, "B.DAT", kSize), 0);
    std::vector<uint8_t> expected = Pattern(static_cast<std::size_t>(c.after) * kSize, 8);
    bool mapped = false;
    // A record of A handed out here would mean that the reused memory still counts as loaded. The
    // two files use different seeds, so such bytes would also fail the comparisons below.
    EXPECT_EQ(platform::FileHeldRecord(b, c.after / 2, mapped), nullptr) << "nothing of B is loaded yet";
    uint8_t rec[kSize];
    // Reads one record from the middle first, so that a part is loaded alone before the whole file
    // is asked for.
    ASSERT_EQ(platform::FileSeek(b, c.after / 2), 0);
    ASSERT_EQ(platform::FileRead(b, rec), 0);
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + kSize),
              std::vector<uint8_t>(expected.begin() + c.after / 2 * kSize, expected.begin() + (c.after / 2 + 1) * kSize));
    std::vector<uint8_t> got(expected.size());
    ASSERT_EQ(platform::FileReadAt(b, 0, got.data(), got.size()), 0);
    EXPECT_EQ(got, expected);
    const uint8_t* held = platform::FileHeldRecord(b, c.after - 1, mapped);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(held, held + kSize), std::vector<uint8_t>(expected.end() - kSize, expected.end()));
    // Grown by writes past the megabyte, it goes over to its mapping.
    const std::vector<uint8_t> more = Pattern(std::size_t{600} << 10, 5);
    // Adds 614400 bytes at the end, which brings the second pair's file to 1559400 bytes. The
    // whole is then read back, old part and new.
    ASSERT_EQ(platform::FileWriteAt(b, static_cast<int64_t>(expected.size()), more.data(), more.size()), 0);
    expected.insert(expected.end(), more.begin(), more.end());
    got.assign(expected.size(), 0xEE);
    ASSERT_EQ(platform::FileReadAt(b, 0, got.data(), got.size()), 0);
    EXPECT_EQ(got, expected);
  }
}

// A file read through its mapping and closed leaves no lock behind, though
// its mapping is kept for its next open; opened again, it reads as it is
// then, rewritten and cut short in between.
TEST_F(FileCacheTest, AClosedMappedFileHoldsNoLockAndReadsAsItIsWhenOpenedAgain) {
  const std::size_t size = std::size_t{2} << 20;
  TempDir::Write("K.DAT", Pattern(size, 3));
  {
    platform::RecFile f;
    ASSERT_EQ(platform::FileOpen(f, "K.DAT", 1), 0);
    ASSERT_EQ(platform::FileLockShared(f), 0);
    std::vector<uint8_t> got(size);
    ASSERT_EQ(platform::FileReadAt(f, 0, got.data(), got.size()), 0);
    ASSERT_EQ(platform::FileClose(f), 0);
  }
  const int fd = ::open("K.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file description, so this separate open conflicts with a lock left
  // over even within one process. LOCK_NB makes such a conflict fail at once instead of hanging
  // the test.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the reader's lock went with its close";
  ::close(fd);

  // 1048653 bytes, about half the former size. A kept mapping used with its old length would reach
  // beyond the new end.
  const std::vector<uint8_t> now = Pattern(size / 2 + 77, 9);
  TempDir::Write("K.DAT", now);  // the same file, cut and rewritten
  platform::RecFile g;
  ASSERT_EQ(platform::FileOpen(g, "K.DAT", 1), 0);
  int64_t length = 0;
  EXPECT_EQ(platform::FileLength(g, length), 0);
  EXPECT_EQ(length, static_cast<int64_t>(now.size()));
  std::vector<uint8_t> got(now.size());
  ASSERT_EQ(platform::FileReadAt(g, 0, got.data(), got.size()), 0);
  EXPECT_EQ(got, now);
  uint8_t past = 0;
  // One byte at exactly the new end must be a short read, although the earlier mapping went on
  // well past it.
  EXPECT_EQ(platform::FileReadAt(g, static_cast<int64_t>(now.size()), &past, 1), 100);
}

// A closed file's kept mapping goes with the file: erased, or replaced by
// another, it is mapped no more (its bytes would stay resident, and on disk).
TEST_F(FileCacheTest, AnErasedOrReplacedFileIsMappedNoMore) {
  // Looks for the name in the process's own list of mappings, so this works on Linux only. It
  // searches within the line because the kernel adds a mark after the path of a deleted file; a
  // mapping that outlives its file is still found.
  const auto mapped = [](const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find("/" + name) != std::string::npos) return true;
    return false;
  };
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "erased");
    TempDir::Write("E.DAT", Pattern(std::size_t{2} << 20, 4));
    {
      platform::RecFile f;
      ASSERT_EQ(platform::FileOpen(f, "E.DAT", 1), 0);
      uint8_t b = 0;
      // One byte read from the middle is enough to have the file mapped; the scope then closes the
      // handle.
      ASSERT_EQ(platform::FileReadAt(f, 1 << 20, &b, 1), 0);
    }
    // Makes sure there is a mapping to lose. Without one, the check after the erase or replace
    // would hold for no reason.
    ASSERT_TRUE(mapped("E.DAT")) << "kept for the next open";
    if (replace) {
      ASSERT_EQ(platform::ReplaceFile("E.DAT", Pattern(100, 1)), 0);
    } else {
      ASSERT_EQ(platform::FileErase("E.DAT"), 0);
    }
    EXPECT_FALSE(mapped("E.DAT"));
  }
}

// A file larger than the cache is not kept in memory: it is read and written
// straight through, also when it grows past the cache while open.
TEST_F(FileCacheTest, AFileLargerThanTheCacheIsReadAndWrittenStraightThrough) {
  // A quarter more than the cache can hold, taken from its constant so that the test follows a
  // change of that size.
  const std::size_t size = platform::kFileCacheBytes + platform::kFileCacheBytes / 4;
  const std::vector<uint8_t> bytes = Pattern(size, 5);
  TempDir::Write("L.DAT", bytes);
  // Stays open to the end of the test, so the second pass below reads and writes G.DAT through
  // another handle while this one still exists.
  platform::RecFile grown;
  ASSERT_EQ(platform::FileCreate(grown, "G.DAT", 277), 0);
  const std::size_t chunk = 1 << 20;
  for (std::size_t at = 0; at < size; at += chunk) {
    ASSERT_EQ(platform::FileWriteAt(grown, static_cast<int64_t>(at), bytes.data() + at, std::min(chunk, size - at)), 0);
    uint8_t first[3];
    // A read after each chunk keeps the file in use through the cache while it is small enough, so
    // the change to direct access happens in mid-use and not at an open.
    ASSERT_EQ(platform::FileReadAt(grown, 0, first, 3), 0);
  }
  for (const char* name : {"L.DAT", "G.DAT"}) {
    platform::RecFile f;
    ASSERT_EQ(platform::FileOpen(f, name, 277), 0);
    const int32_t records = static_cast<int32_t>(size / 277);
    uint8_t rec[277];
    int wrong = 0;
    // Samples every seventh record to keep the run short, and counts mismatches so that a broken
    // file gives one failure instead of thousands.
    for (int32_t r = 0; r < records; r += 7) {
      ASSERT_EQ(platform::FileSeek(f, r), 0);
      ASSERT_EQ(platform::FileRead(f, rec), 0);
      if (std::memcmp(rec, bytes.data() + static_cast<std::size_t>(r) * 277, 277) != 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << name;
    const uint8_t mark[3] = {1, 2, 3};
    ASSERT_EQ(platform::FileWriteAt(f, 10, mark, 3), 0);
    uint8_t got[5];
    // Reads bytes 9 to 13 around the mark at 10 to 12, so a write that went one byte too far on
    // either side would show. The length must not change either.
    ASSERT_EQ(platform::FileReadAt(f, 9, got, 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{bytes[9], 1, 2, 3, bytes[13]})) << name;
    int64_t length = 0;
    EXPECT_EQ(platform::FileLength(f, length), 0);
    EXPECT_EQ(length, static_cast<int64_t>(size)) << name;
  }
}

}  // namespace
