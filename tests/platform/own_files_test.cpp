// The program's own files (journals, reports, records) are never reached
// through a link and only ever regular files: whatever stands in a name's
// place, the open or create refuses it at once, without waiting on a FIFO,
// and nothing outside the name changes. The file locks follow a file through
// links and through a replace.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dir_lock.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::vector<uint8_t> kOutside = {'k', 'e', 'e', 'p'};

struct Planted {
  const char* what;
  void (*plant)();  // puts something in the place of "OWN.JNL"
};

const Planted kPlanted[] = {
    {"a link to a file elsewhere", [] { fs::create_symlink(fs::absolute("outside"), "OWN.JNL"); }},
    {"a dangling link", [] { fs::create_symlink(fs::absolute("gone"), "OWN.JNL"); }},
    {"a directory", [] { fs::create_directory("OWN.JNL"); }},
    {"a FIFO", [] { ASSERT_EQ(mkfifo("OWN.JNL", 0600), 0); }},
    {"a link to a device", [] { fs::create_symlink("/dev/null", "OWN.JNL"); }},
};

class OwnFilesTest : public ::testing::TestWithParam<Planted> {
 protected:
  void SetUp() override {
    platform::ClearFileFaults();
    TempDir::Write("outside", kOutside);
    GetParam().plant();
  }
  void ExpectNothingChanged() {
    EXPECT_EQ(TempDir::Read("outside"), kOutside);
    EXPECT_FALSE(fs::exists("gone"));
  }
  TempDir dir;
};

TEST_P(OwnFilesTest, EveryWayInRefusesWhatStandsInTheName) {
  platform::RecFile f;
  EXPECT_EQ(platform::OwnFileOpen(f, "OWN.JNL", 1), platform::kNotRegularFile);
  EXPECT_EQ(platform::OwnFileCreate(f, "OWN.JNL", 1), platform::kNotRegularFile);
  EXPECT_FALSE(f.IsOpen());
  platform::TextFile report;
  EXPECT_EQ(platform::TextFileCreate(report, "OWN.JNL"), platform::kNotRegularFile);
  std::vector<uint8_t> content;
  EXPECT_EQ(platform::ReadWholeOwnFile("OWN.JNL", 1 << 20, content), platform::kNotRegularFile);
  ExpectNothingChanged();
  EXPECT_EQ(platform::ResultCodeText(platform::kNotRegularFile),
            "Not a regular file (a link, directory, FIFO or device)");
}

// A replace of an own file puts a regular file in the name's place, the
// thing that stood there untouched (a directory refuses the rename).
TEST_P(OwnFilesTest, AReplaceTakesTheNameItselfNeverWhatItLeadsTo) {
  const bool directory = fs::is_directory(fs::symlink_status("OWN.JNL"));
  const int code = platform::ReplaceOwnFile("OWN.JNL", {'n', 'e', 'w'});
  ExpectNothingChanged();
  if (directory) {
    EXPECT_NE(code, platform::kFileOk);
    return;
  }
  ASSERT_EQ(code, platform::kFileOk);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("OWN.JNL")));
  EXPECT_EQ(TempDir::Read("OWN.JNL"), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

std::string PlantedName(const ::testing::TestParamInfo<Planted>& row) {
  std::string name;
  for (const char* p = row.param.what; *p != '\0'; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Planted, OwnFilesTest, ::testing::ValuesIn(kPlanted), PlantedName);

TEST(OwnFiles, ARegularFileOrAMissingOneIsUsed) {
  TempDir dir;
  platform::RecFile f;
  ASSERT_EQ(platform::OwnFileCreate(f, "OWN.JNL", 2), platform::kFileOk);
  ASSERT_EQ(platform::FileWrite(f, "ab"), platform::kFileOk);
  ASSERT_EQ(platform::FileClose(f), platform::kFileOk);
  ASSERT_EQ(platform::OwnFileOpen(f, "own.jnl", 2), platform::kFileOk);  // DOS names
  int64_t length = 0;
  EXPECT_EQ(platform::FileLength(f, length), platform::kFileOk);
  EXPECT_EQ(length, 2);
  ASSERT_EQ(platform::FileClose(f), platform::kFileOk);
  std::vector<uint8_t> content;
  EXPECT_EQ(platform::ReadWholeOwnFile("OWN.JNL", 1, content), platform::kNotEnoughMemory);
  EXPECT_EQ(platform::ReadWholeOwnFile("OWN.JNL", 2, content), platform::kFileOk);
  EXPECT_EQ(content, (std::vector<uint8_t>{'a', 'b'}));
}

// Whether another process can take the lock of `name` now.
bool OtherProcessGetsLock(const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    platform::ReleaseFileLocks();  // the child's copies are the parent's locks
    std::string busy;
    std::_Exit(platform::TakeFileLocks({name}, busy) == platform::kFileOk ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether another process can take a shared lock of `name` now, as a
// reader of a table does.
bool OtherProcessReads(const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    std::_Exit(fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A writer's lock kept past its change: readers are kept out until it is
// let go, after a while, at a sleep or at the close; a closed file's lock
// is never taken for that of a file opened after it.
TEST(FileLocks, AWritersLockHeldPastAChangeGoesAfterAWhileAtASleepOrAtTheClose) {
  TempDir dir;
  TempDir::Write("T.DAT", {1, 2, 3});
  TempDir::Write("U.DAT", {4, 5, 6});
  platform::RecFile t;
  ASSERT_EQ(platform::FileOpen(t, "T.DAT", 1), platform::kFileOk);
  ASSERT_EQ(platform::FileHoldExclusive(t), platform::kFileOk);
  EXPECT_FALSE(OtherProcessReads("T.DAT"));
  ASSERT_EQ(platform::FileHoldExclusive(t), platform::kFileOk) << "held already";
  platform::LetGoOfHeldLocks();
  EXPECT_TRUE(OtherProcessReads("T.DAT")) << "let go before a sleep";

  ASSERT_EQ(platform::FileHoldExclusive(t), platform::kFileOk);
  ::usleep((platform::kLockHeldMs + 2) * 1000);
  platform::FileLetGoIfHeldLong(t);
  EXPECT_TRUE(OtherProcessReads("T.DAT")) << "held past its while";

  ASSERT_EQ(platform::FileHoldExclusive(t), platform::kFileOk);
  ASSERT_EQ(platform::FileClose(t), platform::kFileOk);
  EXPECT_TRUE(OtherProcessReads("T.DAT")) << "closed";
  platform::RecFile u;  // likely on the number the closed file had
  ASSERT_EQ(platform::FileOpen(u, "U.DAT", 1), platform::kFileOk);
  ASSERT_EQ(platform::FileHoldExclusive(u), platform::kFileOk);
  EXPECT_FALSE(OtherProcessReads("U.DAT")) << "the closed file's lock was taken for this one's";
  platform::LetGoOfHeldLocks();
  EXPECT_TRUE(OtherProcessReads("U.DAT"));
}

// One file reached from two names (a link in another folder): the lock is
// the file's, and a replace passes it on to the new file.
TEST(FileLocks, HoldAFileThroughAnyLinkAndAcrossAReplace) {
  TempDir dir;
  fs::create_directory("b");
  TempDir::Write("GRID", {1, 2, 3});
  fs::create_symlink(fs::absolute("GRID"), "b/GRID");
  std::string busy;
  ASSERT_EQ(platform::TakeFileLocks({"GRID"}, busy), platform::kFileOk);
  EXPECT_FALSE(OtherProcessGetsLock("b/GRID"));
  ASSERT_EQ(platform::ReplaceFile("GRID", {4, 5}), platform::kFileOk);
  EXPECT_FALSE(OtherProcessGetsLock("b/GRID")) << "the new file is not locked";
  // Taking the locks again changes nothing: the new file is held already.
  EXPECT_EQ(platform::TakeFileLocks({"GRID"}, busy), platform::kFileOk);
  platform::ReleaseFileLocks();
  EXPECT_TRUE(OtherProcessGetsLock("b/GRID"));
}

}  // namespace
