/*
 * These tests pin down the record file layer: the bytes it puts on disk, its free list, and which
 * failures return to the caller and which end the program. Record 0 is the header, holding
 * FreeHead, FreeCount and the record size, so data records start at 1. Deleted records form a
 * linked list through their first four bytes, and AddRec takes from that list before it extends
 * the file. A failed create or a missing file only clears StoreOk; the other failures tested print
 * a message, leave TACCESS.ERR and exit with status 1, so they run in a child process through
 * EXPECT_EXIT.
 */
#include "store/data_file.h"

#include <climits>
#include <functional>

#include "store/fatal.h"
#include "tests/store/store_fixture.h"

namespace {

using namespace store_test;
using store::RecordFile;
using testing::ExitedWithCode;
using testing_support::TempDir;

class DataFileTest : public StoreTest {};

Bytes Record(uint16_t size, uint8_t fill) { return Bytes(size, fill); }

TEST_F(DataFileTest, NewFileIsExactlyOneHeaderRecord) {
  RecordFile f;
  store::MakeFile(f, "D.DAT", 54);
  EXPECT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(f.RecordCount, 1);
  // Numbers are stored low byte first: FreeHead -1 means an empty free list, FreeCount is 0, and
  // the record size at offset 12 is 0x36, or 54. The rest of the record is zero.
  Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x36, 0x00};
  expected.resize(54, 0);
  EXPECT_EQ(TempDir::Read("D.DAT"), expected);
  store::CloseFile(f);
  EXPECT_EQ(TempDir::Read("D.DAT"), expected);
}

// Deleting 1 and then 2 gives the chain 2, 1, -1. Three additions therefore take 2, then 1, and
// only then append record 4, which makes five records with the header.
TEST_F(DataFileTest, FreedRecordsAreReusedLastFirstAndLinkedOnDisk) {
  RecordFile f;
  store::MakeFile(f, "D.DAT", 14);
  int32_t n = 0;
  for (int i = 1; i <= 3; ++i) {
    Bytes r = Record(14, static_cast<uint8_t>(i));
    store::AddRec(f, n, r.data());
    EXPECT_EQ(n, i);
  }
  store::DeleteRec(f, 1);
  store::DeleteRec(f, 2);
  Bytes file = TempDir::Read("D.DAT");
  EXPECT_EQ(Int32At(file, 1 * 14), -1) << "record 1 ends the list";
  EXPECT_EQ(Int32At(file, 2 * 14), 1) << "record 2 leads to record 1";
  // DeleteRec writes the links at once, but FreeHead and FreeCount change only in the RecordFile
  // until CloseFile stores them. On disk the header still shows an empty list here.
  EXPECT_EQ(HeaderOf(file), (RawHeader{-1, 0, 0, 14})) << "the header waits for the close";
  EXPECT_EQ(f.FreeHead, 2);
  EXPECT_EQ(f.FreeCount, 2);

  store::CloseFile(f);
  EXPECT_EQ(HeaderOf(TempDir::Read("D.DAT")), (RawHeader{2, 2, 0, 14}));

  store::OpenFile(f, "D.DAT", 14);
  ASSERT_TRUE(store::Store().StoreOk);
  std::vector<int32_t> got;
  for (int i = 0; i < 3; ++i) {
    Bytes r = Record(14, 0xA0);
    store::AddRec(f, n, r.data());
    got.push_back(n);
  }
  EXPECT_EQ(got, (std::vector<int32_t>{2, 1, 4}));
  EXPECT_EQ(f.FreeHead, -1);
  EXPECT_EQ(f.FreeCount, 0);
  Bytes back(14);
  // A reused record must hold the caller's 14 bytes in full, with nothing left of the free link
  // that occupied its start.
  store::GetRec(f, 1, back.data());
  EXPECT_EQ(back, Record(14, 0xA0));
  store::CloseFile(f);
  EXPECT_EQ(TempDir::Read("D.DAT").size(), 5u * 14);
}

// A length of 100 bytes divided by 14 gives 7 whole records, numbered 0 to 6. The two bytes left
// over do not count, so the next record added is number 7.
TEST_F(DataFileTest, RecordCountFollowsTheFileLength) {
  Bytes file(100, 0);
  file[0] = file[1] = file[2] = file[3] = 0xFF;
  file[12] = 14;
  TempDir::Write("L.DAT", file);
  RecordFile f;
  store::OpenFile(f, "L.DAT", 14);
  ASSERT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(f.RecordCount, 7);
  int32_t n = 0;
  Bytes r = Record(14, 1);
  store::AddRec(f, n, r.data());
  EXPECT_EQ(n, 7);
}

TEST_F(DataFileTest, MissingFileIsReportedOnlyInStoreOk) {
  RecordFile f;
  store::OpenFile(f, "NONE.DAT", 20);
  EXPECT_FALSE(store::Store().StoreOk);
  EXPECT_EQ(store::Store().errorCode, 2);
  EXPECT_FALSE(TempDir::Exists("TACCESS.ERR"));
  // The early return must leave the trace as deep as it was before the call.
  EXPECT_EQ(store::Store().TraceDepth, 0);

  store::MakeFile(f, "NODIR/X.DAT", 20);
  EXPECT_FALSE(store::Store().StoreOk);
  // A failed create leaves errorCode at 0, so a caller has to test StoreOk to notice it.
  EXPECT_EQ(store::Store().errorCode, 0);
  EXPECT_FALSE(TempDir::Exists("TACCESS.ERR"));
}

// The cut applies to the name used on disk as well as to the one kept in the RecordFile.
TEST_F(DataFileTest, LongNamesAreCutTo66Characters) {
  RecordFile f;
  std::string name(70, 'N');
  store::MakeFile(f, name, 14);
  EXPECT_EQ(f.name, std::string(66, 'N'));
  EXPECT_TRUE(TempDir::Exists(std::string(66, 'N')));
  store::CloseFile(f);
}

// The header needs three 4-byte numbers and a 2-byte size, 14 bytes in all, so a smaller record
// could not hold it.
TEST_F(DataFileTest, RecordSizeFourteenIsTheSmallestAccepted) {
  RecordFile f;
  store::MakeFile(f, "S.DAT", 14);
  EXPECT_TRUE(store::Store().StoreOk);
  EXPECT_EQ(TempDir::Read("S.DAT").size(), 14u);
}

// Each case ends the program through the fatal report: error, record, file.
struct FatalCase {
  const char* name;
  std::function<void()> run;
  const char* firstLine;
};

TEST_F(DataFileTest, BrokenFilesAndTransfersStopTheProgram) {
  // This is a sound file with only its header record, so RecordCount is 1 and record 1 is already
  // past the end.
  Bytes header54(54, 0);
  header54[0] = header54[1] = header54[2] = header54[3] = 0xFF;
  header54[12] = 54;
  TempDir::Write("H54.DAT", header54);
  const FatalCase cases[] = {
      {"size 55", [] { RecordFile f; store::MakeFile(f, "A.DAT", 55); },
       "1000: Record size is greater than MaxDataRecSize"},
      {"size 13", [] { RecordFile f; store::MakeFile(f, "A.DAT", 13); },
       "1001: Record size is too small"},
      {"size 0", [] { RecordFile f; store::MakeFile(f, "A.DAT", 0); },
       "1001: Record size is too small"},
      {"open with size 0", [] { RecordFile f; store::OpenFile(f, "H54.DAT", 0); },
       "1001: Record size is too small"},
      {"open other size", [] { RecordFile f; store::OpenFile(f, "H54.DAT", 40); },
       "1003: Data File created with different record size"},
      {"read past the end",
       [] { RecordFile f; store::OpenFile(f, "H54.DAT", 54); Bytes b(54); store::GetRec(f, 1, b.data()); },
       "100: Disk read error"},
      {"free record 0", [] { RecordFile f; store::OpenFile(f, "H54.DAT", 54); store::DeleteRec(f, 0); },
       "1009: Record number lies outside the file"},
      {"free past the end", [] { RecordFile f; store::OpenFile(f, "H54.DAT", 54); store::DeleteRec(f, 1); },
       "1009: Record number lies outside the file"},
      {"write fails",
       [] {
         RecordFile f;
         store::OpenFile(f, "H54.DAT", 54);
         // The fault is armed after OpenFile so that it strikes the transfer under test. Its code,
         // 101, comes back as the number that opens the message.
         platform::InjectFileFault(platform::FileOp::Write, 1, 101);
         Bytes b(54);
         store::PutRec(f, 1, b.data());
       },
       "101: Disk write error"},
      {"close fails",
       [] {
         RecordFile f;
         store::OpenFile(f, "H54.DAT", 54);
         platform::InjectFileFault(platform::FileOp::Close, 1, 6);
         store::CloseFile(f);
       },
       "6: Invalid file handle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a child process, so an armed fault or open file does not carry over to the
    // next case, though files on disk do. The anchors at both ends make the two lines the whole of
    // the error output.
    EXPECT_EXIT(c.run(), ExitedWithCode(1),
                std::string("^") + c.firstLine + "\nSee TACCESS.ERR for more information\n$");
  }
  // The file was created before the size was refused.
  EXPECT_TRUE(TempDir::Exists("A.DAT"));
}

// A damaged free list is followed one link per new record and never outside
// the file: a link out of range stops the program, and a cycle cannot loop,
// since the list then goes on past the free records the header counts.
TEST_F(DataFileTest, DamagedFreeListStopsInsideTheFile) {
  constexpr const char* kOutside = "^1009: Record number lies outside the file\n";
  constexpr const char* kCountWrong = "^1018: Free list length differs from FreeCount\n";
  struct Case {
    const char* name;
    int32_t head, link;  // header's FreeHead; record 1's link
    const char* record;  // the report's record line
    const char* first;   // the report's first line
    int32_t count = 1;   // header's FreeCount
  };
  // The range check comes before the count check. With link 50, the first AddRec reuses record 1
  // and the second stops at 50 with 1009, although the count is used up by then. A self-link stays
  // in range, so the second AddRec stops on the count with 1018. A negative count must stop the
  // first AddRec.
  const Case cases[] = {
      {"head past the end", 9, -1, "Record: 9", kOutside},
      {"head is the header", 0, -1, "Record: 0", kOutside},
      {"link past the end", 1, 50, "Record: 50", kOutside},
      {"link below -1", 1, -7, "Record: -7", kOutside},
      {"record 1 links to itself", 1, 1, "Record: 1", kCountWrong},
      {"header counts no free record", 1, -1, "Record: 1", kCountWrong, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file(2 * 14, 0);
    for (int i = 0; i < 4; ++i) {
      // The cast to unsigned makes the shifts yield the stored bytes of negative values too: -7
      // becomes F9 FF FF FF.
      file[i] = static_cast<uint8_t>(static_cast<uint32_t>(c.head) >> (8 * i));
      file[14 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.link) >> (8 * i));
      file[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.count) >> (8 * i));
    }
    file[12] = 14;
    TempDir::Write("F.DAT", file);
    // Ten additions are more than the single free record can serve. If none of them stops the
    // program, status 3 fails the test.
    EXPECT_EXIT(
        {
          RecordFile f;
          store::OpenFile(f, "F.DAT", 14);
          int32_t n = 0;
          Bytes r = Record(14, 0);
          for (int i = 0; i < 10; ++i) store::AddRec(f, n, r.data());
          std::fprintf(stderr, "no stop\n");
          std::_Exit(3);
        },
        ExitedWithCode(1), c.first);
    Bytes raw = TempDir::Read("TACCESS.ERR");
    std::string report(raw.begin(), raw.end());
    // The line ends on both sides force a match of the whole line, so "Record: 1" cannot be
    // satisfied by a longer number.
    EXPECT_NE(report.find(std::string("\r\n") + c.record + "\r\n"), std::string::npos) << report;
  }
}

TEST_F(DataFileTest, ReadPastTheEndNamesTheRecordAndFile) {
  RecordFile f;
  store::MakeFile(f, "R.DAT", 20);
  // Records count from 0, so RecordCount itself, here 1, is the first number past the end.
  EXPECT_EXIT({ Bytes b(20); store::GetRec(f, f.RecordCount, b.data()); }, ExitedWithCode(1), "^100");
  Bytes raw = TempDir::Read("TACCESS.ERR");
  std::string report(raw.begin(), raw.end());
  EXPECT_NE(report.find("\r\nFile: R.DAT\r\nRecord: 1\r\n"), std::string::npos) << report;
}

}  // namespace
