// Key files, the user identifier and the DSN text against the fake key
// table: the records given to the library, the access check before every
// read, write and delete, the buffer limits refused before any key is
// touched, and the failing status (never "no result") after a failed lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <tuple>

#include "fake_key_table.h"
#include "npapi/method_table.h"
#include "npapi/operation_binder.h"
#include "ops/device_info.h"
#include "ops/key_file.h"
#include "ops/selected_subject.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using ops::FrontEnd;

// Runs the file, user identifier, DSN and serial operations of ops against a fake key table and
// compares the outcome, the ordered trace of library calls and the bytes left in the fake key. The
// fixture plugs in one reader and, at teardown, requires that no session is still open, so a
// failing path has to disconnect too. Tests put files straight into the fake key or create them
// through ops, inject statuses with keys.Fail, and clear the trace before asserting that a refused
// call reached no library function. The last tests check how the plug-in's method rows turn the
// same outcomes into replies.
constexpr char kReader[] = "Reader 0";
constexpr char kUserPin[] = "11111111";  // the fake key's PINs
constexpr char kSoPin[] = "88888888";
// Handed to keys.Fail. Where it comes back as the outcome, the status of the failing call was
// passed on and not replaced by a general one.
constexpr ZSTATUS kInjected = 0x0B000301u;

// Compares raw bytes, so the two trailing fields that the tests expect to be zero are checked as
// well. This equals a field by field comparison as long as the record has no padding.
bool SameRecord(const KeyFileAttributes& a, const KeyFileAttributes& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

void ExpectNumber(const ops::NumberOutcome& outcome, bool ok, int32_t value) {
  EXPECT_EQ(outcome.ok, ok);
  EXPECT_EQ(outcome.value, value);
}

// A failed number outcome carries its status in value, as a signed 32-bit number. A status with
// the top bit set therefore shows as negative: 0xE0020009 becomes -536739831.
void ExpectStatus(const ops::NumberOutcome& outcome, ZSTATUS status) {
  ExpectNumber(outcome, false, static_cast<int32_t>(status));
}

void ExpectText(const ops::TextOutcome& outcome, const std::string& text) {
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.kind, ops::TextOutcome::Kind::kText);
  EXPECT_EQ(outcome.text, text);
}

// Unlike the number outcome, a text outcome keeps its status unsigned in a field of its own, and
// kind tells it apart from kNone.
void ExpectTextStatus(const ops::TextOutcome& outcome, ZSTATUS status) {
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.kind, ops::TextOutcome::Kind::kStatus);
  EXPECT_EQ(outcome.status, status);
}

// There is no cause to compare here: a missing file, a wrong PIN and an empty identifier all end
// in this same outcome.
void ExpectNoText(const ops::TextOutcome& outcome) {
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.kind, ops::TextOutcome::Kind::kNone);
}

class KeyFilesTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    keys.AddReader(kReader);
  }
  // The chosen subject and the key finder are set through free functions and live outside the
  // fixture, so they are put back here. Otherwise a choice made in one test would still hold in
  // the next.
  void TearDown() override {
    EXPECT_EQ(keys.OpenSessions(), 0) << "a session was left open";
    ops::SetSelectedSubject("");
    ops::SetSelectedKeyFinderForTest(nullptr);
    KeyTableTest::TearDown();
  }
  FakeKey& key() { return keys.KeyIn(kReader); }
  // Stores a file without a library call, so neither the trace nor createdFiles shows it. One
  // right fills all three rights, and the content is padded with zeros or cut to size: "hello" in
  // a file of 16 gives five letters and eleven zeros. A file already stored under the id is
  // replaced.
  FakeFile& AddFile(uint32_t id, uint32_t size, uint32_t right, const std::string& bytes = "") {
    FakeFile file;
    file.size = size;
    file.rights = {right, right, right};
    file.bytes = bytes;
    file.bytes.resize(size, '\0');
    // The reference returned is to the copy in the key's map, not to the local, so it outlives the
    // call.
    return key().files[id] = file;
  }
};

// --- creating ---

TEST_F(KeyFilesTest, CreateKeyFileMakesAUserPinFileOfTwiceTheSize) {
  // The size is doubled on the way to the library, 10 becoming 20 in the record. The three rights
  // are 2, the value for which the access check asks for the user PIN.
  ExpectNumber(ops::CreateKeyFile(5, 10), true, 0);
  ASSERT_EQ(keys.createdFiles.size(), 1u);
  EXPECT_TRUE(SameRecord(keys.createdFiles[0], KeyFileAttributes{5, 2, 2, 2, 20, 0, 0}));
  // ElementsAre fixes the order as well as the calls: the device state is asked before connecting,
  // creating needs no PIN verification, and the disconnect comes last.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)",
                                        "ZSCreateFile(Reader 0)", "ZSDisconnectDev(Reader 0)"));
  ExpectStatus(ops::CreateKeyFile(5, 10), kFakeStatusBadArgument);  // exists: the library's status
}

TEST_F(KeyFilesTest, CreateKeyFileReportsAMissingKeyAsASuccess) {
  keys.readers.clear();
  // Here ok stays true while value carries the status, so a caller has to look at value to notice
  // a missing key or a failed connection. A failure of the creation itself gives ok false, as the
  // repeated create in the test above shows.
  ExpectNumber(ops::CreateKeyFile(5, 10), true, static_cast<int32_t>(kStatusNoKeyAtIndex));
  keys.AddReader(kReader);
  keys.Fail("ZSConnectDev", kInjected);
  ExpectNumber(ops::CreateKeyFile(5, 10), true, static_cast<int32_t>(kInjected));
}

TEST_F(KeyFilesTest, CreateFileRights) {
  struct Case {
    int32_t right;
    uint32_t stored;
  };
  uint32_t id = 1;
  // 1 and 2 are stored as given and the other values tried become 0. 0x10002 has 2 in its low 16
  // bits and still gives 0, so the whole number is compared, not a shortened one.
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{0, 0}, Case{3, 0}, Case{-1, 0}, Case{0x10002, 0}}) {
    // The fake collects records across rounds; emptying the list makes entry 0 the record of this
    // case.
    keys.createdFiles.clear();
    ExpectNumber(ops::CreateFileAt(0, static_cast<int32_t>(id), c.right, 64), true, 0);
    ASSERT_EQ(keys.createdFiles.size(), 1u);
    EXPECT_TRUE(SameRecord(keys.createdFiles[0], KeyFileAttributes{id, c.stored, c.stored, c.stored, 64, 0, 0}))
        << c.right;
    // A new id for the next round, because creating an id that exists is refused by the library.
    ++id;
  }
}

TEST_F(KeyFilesTest, NegativeSizesAreRefusedBeforeTheKey) {
  ExpectStatus(ops::CreateFileAt(0, 1, 0, -1), kStatusInvalidArgument);
  ExpectStatus(ops::CreateKeyFile(1, -5), kStatusInvalidArgument);
  // Not even the readers were listed, so the sizes are judged before the key is looked up.
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(KeyFilesTest, TheKeysFreeSizeBoundsItsFiles) {
  // With 100 free, the first file of 60 leaves 40 and the second does not fit. Deleting the first
  // gives its 60 back, so the second then succeeds and 40 remain.
  key().freeSize = 100;
  ExpectNumber(ops::CreateFileAt(0, 1, 0, 60), true, 0);
  ExpectStatus(ops::CreateFileAt(0, 2, 0, 60), kFakeStatusBufferTooSmall);
  ExpectNumber(ops::DeleteFileAt(0, 1, ""), true, 0);
  ExpectNumber(ops::CreateFileAt(0, 2, 0, 60), true, 0);
  EXPECT_EQ(key().freeSize, 40u);
}

// --- the access check ---

TEST_F(KeyFilesTest, EachRightAsksForItsPin) {
  struct Case {
    uint32_t right;
    const char* pin;
    const char* verify;  // the verification traced, or null
    bool allowed;
  };
  // Right 7 asks for no PIN, just like 0. Right 1 presents the given text as the SO PIN, so the
  // user PIN fails there although it is correct for the user.
  for (const Case& c : {Case{0, "anything", nullptr, true}, Case{7, "", nullptr, true},
                        Case{1, kSoPin, "ZSVerifySOPin(Reader 0)", true},
                        Case{1, kUserPin, "ZSVerifySOPin(Reader 0)", false},
                        Case{2, kUserPin, "ZSVerifyUserPin(Reader 0)", true},
                        Case{2, "wrong", "ZSVerifyUserPin(Reader 0)", false}}) {
    SCOPED_TRACE(testing::Message() << "right " << c.right << " pin " << (c.allowed ? "right" : "wrong"));
    key().files.clear();
    // A denied case presents its PIN three times, for the read, the write and the delete.
    // Refilling both counters keeps the cases independent of each other.
    key().userTriesLeft = key().soTriesLeft = 6;
    AddFile(9, 16, c.right, "hello");
    keys.ClearTrace();
    ops::TextOutcome read = ops::ReadFileAt(FrontEnd::kActiveX, 0, 9, c.pin, 0, 5);
    std::vector<std::string> expected = {"ZSListReaders", "ZSListReaders", "ZSGetDevState(Reader 0)", "ZSConnectDev(Reader 0)",
                                         "ZSGetFileRight(Reader 0)"};
    // The verification follows ZSGetFileRight because the right read from the key decides which
    // PIN to verify, if any.
    if (c.verify != nullptr) expected.push_back(c.verify);
    if (c.allowed) {
      ExpectText(read, "hello");
      // An allowed read calls the library twice, first to probe the length and then to fetch the
      // bytes. A denied one goes straight to the disconnect.
      expected.push_back("ZSReadFile(Reader 0)");
      expected.push_back("ZSReadFile(Reader 0)");
    } else {
      ExpectTextStatus(read, kFakeStatusWrongPin);
    }
    expected.push_back("ZSDisconnectDev(Reader 0)");
    EXPECT_EQ(keys.Trace(), expected);

    // The write comes before the delete since the delete removes the file. The upper-case text
    // makes a write visible: in a denied case the file must still hold the lower-case "hello".
    ops::NumberOutcome write = ops::WriteFileAt(FrontEnd::kActiveX, 0, 9, c.pin, 0, "HELLO");
    ops::NumberOutcome erase = ops::DeleteFileAt(0, 9, c.pin);
    if (c.allowed) {
      ExpectNumber(write, true, 0);
      ExpectNumber(erase, true, 0);
      EXPECT_EQ(key().files.count(9), 0u);
    } else {
      ExpectStatus(write, kFakeStatusWrongPin);
      ExpectStatus(erase, kFakeStatusWrongPin);
      EXPECT_EQ(key().files.at(9).bytes.substr(0, 5), "hello");
    }
  }
}

TEST_F(KeyFilesTest, AMissingPinIsNeverPresented) {
  AddFile(9, 16, 2);
  // The file has right 2 and so needs a PIN; the null pointer ends the call before any
  // verification. The same null is accepted for file 10 below, so it is judged after the right is
  // known.
  ExpectTextStatus(ops::ReadFileAt(FrontEnd::kActiveX, 0, 9, nullptr, 0, 4), kStatusInvalidArgument);
  ExpectStatus(ops::DeleteKeyFile(9, nullptr), kStatusInvalidArgument);
  EXPECT_THAT(keys.TraceOf("ZSVerifyUserPin"), IsEmpty());
  AddFile(10, 16, 0);
  // AddFile filled this file with zeros, so the text ends at once. The empty text still counts as
  // a success, unlike the kNone outcome.
  ExpectText(ops::ReadFileAt(FrontEnd::kActiveX, 0, 10, nullptr, 0, 4), "");  // right 0 needs none
}

TEST_F(KeyFilesTest, AMissingFileGivesTheLibrarysStatus) {
  ExpectTextStatus(ops::ReadFileAt(FrontEnd::kActiveX, 0, 4, kUserPin, 0, 4), kFakeStatusNotFound);
  ExpectStatus(ops::WriteFileAt(FrontEnd::kActiveX, 0, 4, kUserPin, 0, "x"), kFakeStatusNotFound);
  ExpectStatus(ops::DeleteFileAt(0, 4, kUserPin), kFakeStatusNotFound);
  ExpectStatus(ops::GetFileSizeAt(0, 4), kFakeStatusNotFound);
  EXPECT_THAT(keys.TraceOf("ZSReadFile"), IsEmpty());
}

// After a failed lookup or connection the status is the result, in both front-ends.
TEST_F(KeyFilesTest, AFailedLookupOrConnectionGivesItsStatus) {
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    // File 1 does not exist either, yet the status is the one for the key: the lookup ends the
    // call before the file matters.
    ExpectTextStatus(ops::ReadFileAt(frontEnd, 3, 1, kUserPin, 0, 4), kStatusNoKeyAtIndex);
    ExpectStatus(ops::WriteFileAt(frontEnd, 3, 1, kUserPin, 0, "x"), kStatusNoKeyAtIndex);
    // The count of 2 covers the read and the write that follow, so both meet the failing
    // connection.
    keys.Fail("ZSConnectDev", kInjected, "", 2);
    ExpectTextStatus(ops::ReadFileAt(frontEnd, 0, 1, kUserPin, 0, 4), kInjected);
    ExpectStatus(ops::WriteFileAt(frontEnd, 0, 1, kUserPin, 0, "x"), kInjected);
  }
  // Index 9 is refused as an index, while index 3 is a valid one with no key behind it, hence the
  // two different statuses.
  ExpectStatus(ops::GetFileSizeAt(9, 1), kStatusBadKeyIndex);
  ExpectStatus(ops::DeleteFileAt(3, 1, kUserPin), kStatusNoKeyAtIndex);
  ExpectStatus(ops::CreateFileAt(3, 1, 0, 4), kStatusNoKeyAtIndex);
}

// --- reading and writing ---

TEST_F(KeyFilesTest, ReadingStopsAtTheFirstZeroByte) {
  // The explicit length 5 is needed: built from the literal alone, the string would end at its
  // zero byte and lose "CD".
  AddFile(3, 8, 0, std::string("AB\0CD", 5));
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    keys.fileReadLengths.clear();
    ExpectText(ops::ReadFileAt(frontEnd, 0, 3, "", 0, 5), "AB");
    EXPECT_THAT(keys.fileReadLengths, ElementsAre(5u, 5u));  // the probe, then the fill
    // The cut applies to the bytes read and not to the file: starting at offset 3, past the zero,
    // gives "CD". The requested length is the other bound, so one byte from offset 0 gives "A".
    ExpectText(ops::ReadFileAt(frontEnd, 0, 3, "", 3, 2), "CD");
    ExpectText(ops::ReadFileAt(frontEnd, 0, 3, "", 0, 1), "A");
  }
}

TEST_F(KeyFilesTest, AProbeThatReportsMoreThanAskedIsNotTrusted) {
  AddFile(3, 4000, 0, std::string(4000, 'x'));
  // The fake's probe now claims 4000 bytes for a request of 10. The second length of 10 shows that
  // the request, not the claim, bounds the fetch.
  keys.readProbeLength = 4000;
  ExpectText(ops::ReadFileAt(FrontEnd::kActiveX, 0, 3, "", 0, 10), std::string(10, 'x'));
  EXPECT_THAT(keys.fileReadLengths, ElementsAre(10u, 10u));
}

TEST_F(KeyFilesTest, ReadLimitsAreRefusedBeforeTheKey) {
  AddFile(3, 4000, 0, std::string(4000, 'y'));
  // 3071 is the longest read either front-end accepts. With the offset 900 below, it ends at 3971,
  // still inside the file of 4000.
  ExpectText(ops::ReadFileAt(FrontEnd::kActiveX, 0, 3, "", 0, 3071), std::string(3071, 'y'));
  ExpectText(ops::ReadFileAt(FrontEnd::kPlugin, 0, 3, "", 900, 3071), std::string(3071, 'y'));
  keys.ClearTrace();
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    ExpectTextStatus(ops::ReadFileAt(frontEnd, 0, 3, "", 0, 3072), kStatusInvalidArgument);
    ExpectTextStatus(ops::ReadFileAt(frontEnd, 0, 3, "", 0, -1), kStatusInvalidArgument);
    ExpectTextStatus(ops::ReadFileAt(frontEnd, 0, 3, "", -1, 4), kStatusInvalidArgument);
    ExpectTextStatus(ops::ReadFileAt(frontEnd, 0, 3, "", 0, INT32_MAX), kStatusInvalidArgument);
  }
  EXPECT_THAT(keys.Trace(), IsEmpty());
  // A length of 2 is within the limit, so this call does reach the key. There 3999 + 2 = 4001
  // exceeds the file's 4000 bytes, and the status is the library's own.
  ExpectTextStatus(ops::ReadFileAt(FrontEnd::kActiveX, 0, 3, "", 3999, 2), kFakeStatusBadArgument);  // past the end
}

TEST_F(KeyFilesTest, WritingPutsTheBytesAtTheOffset) {
  AddFile(4, 10, 0, "0123456789");
  // Three bytes at offset 4 replace positions 4 to 6 and leave both ends of the file as they were.
  ExpectNumber(ops::WriteFileAt(FrontEnd::kActiveX, 0, 4, "", 4, "abc"), true, 0);
  EXPECT_THAT(keys.fileWrites, ElementsAre(std::make_tuple(4u, 4u, std::string("abc"))));
  EXPECT_EQ(key().files.at(4).bytes, "0123abc789");
  // Past the end: the library's status, nothing written.
  ExpectStatus(ops::WriteFileAt(FrontEnd::kPlugin, 0, 4, "", 8, "abc"), kFakeStatusBadArgument);
  // 8 + 3 = 11 exceeds the file's 10 bytes. The two bytes that would have fitted are not written
  // either.
  EXPECT_EQ(key().files.at(4).bytes, "0123abc789");
  // Null content is passed on as an empty write, and the null PIN does no harm because the file
  // has right 0.
  ExpectNumber(ops::WriteFileAt(FrontEnd::kActiveX, 0, 4, nullptr, 0, nullptr), true, 0);  // nothing to write
  EXPECT_EQ(std::get<2>(keys.fileWrites.back()), "");
}

TEST_F(KeyFilesTest, TheActiveXObjectTakesAtMost10239Bytes) {
  AddFile(4, 12000, 0);
  ExpectNumber(ops::WriteFileAt(FrontEnd::kActiveX, 0, 4, "", 0, std::string(10239, 'w').c_str()), true, 0);
  keys.ClearTrace();
  ExpectStatus(ops::WriteFileAt(FrontEnd::kActiveX, 0, 4, "", 0, std::string(10240, 'v').c_str()),
               kStatusInvalidArgument);
  ExpectStatus(ops::WriteFileAt(FrontEnd::kActiveX, 0, 4, "", -1, "x"), kStatusInvalidArgument);
  EXPECT_THAT(keys.Trace(), IsEmpty());
  // The byte at position 10239 is still the zero from AddFile, and the first byte is still 'w', so
  // neither refused write changed the file.
  EXPECT_EQ(key().files.at(4).bytes.substr(0, 10240), std::string(10239, 'w') + '\0');
  // The plug-in writes the content as it comes; the file bounds it.
  ExpectNumber(ops::WriteFileAt(FrontEnd::kPlugin, 0, 4, "", 0, std::string(12000, 'p').c_str()), true, 0);
}

TEST_F(KeyFilesTest, SizeAndTheOlderDelete) {
  AddFile(6, 40, 2);
  ExpectNumber(ops::GetFileSizeAt(0, 6), true, 40);
  EXPECT_THAT(keys.TraceOf("ZSVerifyUserPin"), IsEmpty());  // no PIN for the size
  // DeleteKeyFile verifies the user PIN whatever the rights.
  AddFile(7, 8, 0);
  ExpectStatus(ops::DeleteKeyFile(7, "wrong"), kFakeStatusWrongPin);
  // The file has right 0, for which DeleteFileAt would ask no PIN; here the wrong PIN still kept
  // it from being deleted.
  EXPECT_EQ(key().files.count(7), 1u);
  ExpectNumber(ops::DeleteKeyFile(7, kUserPin), true, 0);
  EXPECT_EQ(key().files.count(7), 0u);
  ExpectStatus(ops::DeleteKeyFile(7, kUserPin), kFakeStatusNotFound);
}

// --- the user identifier ---

TEST_F(KeyFilesTest, TheUserIdentifierFileIsMadeOnFirstUse) {
  ExpectNumber(ops::SetUserId(kUserPin, "u1"), true, 0);
  ASSERT_EQ(keys.createdFiles.size(), 1u);
  // The file itself has rights 0, so its rights ask for no PIN. SetUserId and GetUserId check the
  // PIN on their own, as the failing cases below show.
  EXPECT_TRUE(SameRecord(keys.createdFiles[0], KeyFileAttributes{2467, 0, 0, 0, 100, 0, 0}));
  // The closing NUL is written too, three bytes for "u1". It ends the identifier when a shorter
  // one replaces a longer: "u1" over "second" leaves "ond" behind the NUL, where reading no longer
  // reaches.
  EXPECT_THAT(keys.fileWrites, ElementsAre(std::make_tuple(2467u, 0u, std::string("u1\0", 3))));
  ExpectText(ops::GetUserId(kUserPin), "u1");
  // Rewritten in place.
  ExpectNumber(ops::SetUserId(kUserPin, "second"), true, 0);
  EXPECT_EQ(keys.createdFiles.size(), 1u);
  ExpectText(ops::GetUserId(kUserPin), "second");
  // Two sets and two gets make four sessions, so creating the file and writing it share one.
  EXPECT_THAT(keys.TraceOf("ZSConnectDev"), ::testing::SizeIs(4));
}

TEST_F(KeyFilesTest, UserIdentifierFailures) {
  ExpectNoText(ops::GetUserId(kUserPin));  // no file yet
  // Failures on the key give the plain value 1, whatever their cause; the library's status is not
  // passed on.
  ExpectNumber(ops::SetUserId("wrong", "u1"), false, 1);
  ExpectNumber(ops::SetUserId(nullptr, "u1"), false, 1);
  // The PIN is checked before the file is made, so a wrong or missing one leaves nothing on the
  // key.
  EXPECT_TRUE(keys.createdFiles.empty());
  ExpectNumber(ops::SetUserId(kUserPin, ""), true, 0);
  ExpectNoText(ops::GetUserId(kUserPin));  // the empty identifier
  ExpectNumber(ops::SetUserId(kUserPin, "u1"), true, 0);
  ExpectNoText(ops::GetUserId("wrong"));
  ExpectNoText(ops::GetUserId(nullptr));
  keys.Fail("ZSCreateFile", kInjected);
  // Without the file SetUserId has to create it again and meets the injected status; an existing
  // file would be rewritten without ZSCreateFile.
  key().files.clear();
  ExpectNumber(ops::SetUserId(kUserPin, "u2"), false, 1);
  keys.readers.clear();
  ExpectNumber(ops::SetUserId(kUserPin, "u1"), false, 1);
  ExpectNoText(ops::GetUserId(kUserPin));
}

TEST_F(KeyFilesTest, AUserIdentifierHasAtMost99Bytes) {
  // 99 bytes and the NUL fill the file of 100 exactly. One byte more is refused with a status, not
  // with the 1 used for failures on the key.
  const std::string longest(99, 'i');
  ExpectNumber(ops::SetUserId(kUserPin, longest.c_str()), true, 0);
  ExpectText(ops::GetUserId(kUserPin), longest);
  keys.ClearTrace();
  ExpectStatus(ops::SetUserId(kUserPin, std::string(100, 'j').c_str()), kStatusInvalidArgument);
  EXPECT_THAT(keys.Trace(), IsEmpty());
  ExpectText(ops::GetUserId(kUserPin), longest);
}

// --- the DSN text ---

TEST_F(KeyFilesTest, WriteSectionDQ) {
  // Asking for 5 of 4 characters is refused here with -1, before the key is looked up, whereas
  // WriteSection shortens the count. Success differs too: 1 here, 0 there.
  ExpectNumber(ops::WriteSectionDQ("ABCD", 5), false, -1);
  EXPECT_THAT(keys.Trace(), IsEmpty());
  ExpectNumber(ops::WriteSectionDQ("ABCD", 2), true, 1);
  EXPECT_EQ(key().dsn, "AB");
  ExpectNumber(ops::WriteSectionDQ("", 1), false, -1);
  ExpectNumber(ops::WriteSectionDQ(nullptr, 1), false, -1);
  ExpectNumber(ops::WriteSectionDQ("ABCD", 0), false, -1);
  ExpectNumber(ops::WriteSectionDQ("ABCD", -1), false, -1);  // taken as unsigned
  keys.Fail("ZSWriteDSN", kInjected);
  ExpectNumber(ops::WriteSectionDQ("ABCD", 4), false, -1);
  keys.Fail("ZSConnectDev", kInjected);
  ExpectNumber(ops::WriteSectionDQ("ABCD", 4), false, -1);
  keys.readers.clear();
  // With no key present the value is 0, while a failed connection or write gives -1, so a caller
  // can tell the two apart.
  ExpectNumber(ops::WriteSectionDQ("ABCD", 4), false, 0);
}

TEST_F(KeyFilesTest, WriteSection) {
  ExpectNumber(ops::WriteSection("ABCD", 9), true, 0);  // the smaller of the two lengths
  EXPECT_EQ(key().dsn, "ABCD");
  // -1 also writes the whole text: as an unsigned count it is 4294967295, and the smaller of that
  // and 4 is 4.
  ExpectNumber(ops::WriteSection("WXYZ", -1), true, 0);
  EXPECT_EQ(key().dsn, "WXYZ");
  ExpectNumber(ops::WriteSection("ABCD", 2), true, 0);
  EXPECT_EQ(key().dsn, "AB");
  // A length of zero is a failure, whether the empty text or the count brings it about.
  EXPECT_FALSE(ops::WriteSection("", 3).ok);
  EXPECT_FALSE(ops::WriteSection("ABCD", 0).ok);
  keys.Fail("ZSWriteDSN", kInjected);
  EXPECT_FALSE(ops::WriteSection("ABCD", 4).ok);
  keys.readers.clear();
  EXPECT_FALSE(ops::WriteSection("ABCD", 4).ok);
}

// The page counts characters; the key stores the bytes of those characters.
TEST_F(KeyFilesTest, SectionLengthsCountCharacters) {
  // Two characters of three bytes each, then A and B: four characters in eight bytes. The literal
  // is split because a hex escape takes all hex digits that follow, and would swallow "AB".
  const std::string text = "\xE4\xB8\xAD\xE6\x96\x87" "AB";  // four characters (the fake's code page is UTF-8)
  ExpectNumber(ops::WriteSectionDQ(text.c_str(), 3), true, 1);
  EXPECT_EQ(key().dsn, "\xE4\xB8\xAD\xE6\x96\x87" "A");
  // 5 is less than the eight bytes but more than the four characters, so the refusal shows that
  // characters are counted.
  ExpectNumber(ops::WriteSectionDQ(text.c_str(), 5), false, -1);
  ExpectNumber(ops::WriteSection(text.c_str(), 1), true, 0);
  EXPECT_EQ(key().dsn, "\xE4\xB8\xAD");
}

TEST_F(KeyFilesTest, ADsnTextThatFillsTheReadBufferIsRefused) {
  const std::string longest(1023, 'd');
  ExpectNumber(ops::WriteSectionDQ(longest.c_str(), 1023), true, 1);
  ExpectNumber(ops::WriteSection(longest.c_str(), 1023), true, 0);
  keys.ClearTrace();
  const std::string full(1024, 'e');
  // This refusal gives a status, unlike the -1 for a count that is zero or too large for the text.
  ExpectStatus(ops::WriteSectionDQ(full.c_str(), 1024), kStatusInvalidArgument);
  EXPECT_FALSE(ops::WriteSection(full.c_str(), 1024).ok);
  EXPECT_THAT(keys.Trace(), IsEmpty());
  EXPECT_EQ(key().dsn, longest);
}

// The key of the chosen certificate, as the certificate lookup would find it.
ZSTATUS FindReaderOne(const char* subject, std::string& reader) {
  // Compares the text, not the pointer. On another subject the reader name is left untouched, so a
  // caller must check the status before using it.
  if (std::string(subject) != "CN=Chosen") return 0xE0020009u;
  reader = "Reader 1";
  return 0;
}

TEST_F(KeyFilesTest, ReadSectionReadsTheKeyOfTheChosenCertificate) {
  ExpectNoText(ops::ReadSection());  // nothing chosen yet
  EXPECT_THAT(keys.Trace(), IsEmpty());
  // The text goes into a second key, not the fixture's Reader 0, so reading it proves that the
  // finder's answer picks the key.
  keys.AddReader("Reader 1").key.dsn = "section text";
  ops::SetSelectedKeyFinderForTest(FindReaderOne);
  ops::SetSelectedSubject("CN=Chosen");
  ExpectText(ops::ReadSection(), "section text");
  // The finder gives the reader's name, so the readers are not listed and the connection is made
  // at once. No PIN is verified for reading.
  EXPECT_THAT(keys.Trace(), ElementsAre("ZSConnectDev(Reader 1)", "ZSReadDSN(Reader 1)", "ZSDisconnectDev(Reader 1)"));
  keys.Fail("ZSReadDSN", kInjected);
  ExpectNoText(ops::ReadSection());
  keys.Fail("ZSConnectDev", kInjected);
  ExpectNoText(ops::ReadSection());
  ops::SetSelectedSubject("CN=Other");
  ExpectNoText(ops::ReadSection());
  // The lookup in place: no key holds a chosen certificate yet.
  ops::SetSelectedKeyFinderForTest(nullptr);
  ops::SetSelectedSubject("CN=Chosen");
  ExpectNoText(ops::ReadSection());
}

TEST_F(KeyFilesTest, ReadSectionReadsAFullBufferWithoutItsNul) {
  keys.AddReader("Reader 1").key.dsn = std::string(1023, 's');
  ops::SetSelectedKeyFinderForTest(FindReaderOne);
  ops::SetSelectedSubject("CN=Chosen");
  ExpectText(ops::ReadSection(), std::string(1023, 's'));
  // Set directly on the fake key, since both section writers refuse 1024 bytes.
  keys.KeyIn("Reader 1").dsn = std::string(1024, 's');  // does not fit with its NUL
  ExpectNoText(ops::ReadSection());
}

// ZCOMGetKeySerial reads at most 63 bytes: ZCOMWriteKeySerial writes no more.
TEST_F(KeyFilesTest, WriteKeySerialRefusesWhatCannotBeReadBack) {
  const std::string longest(63, 'k');
  ExpectNumber(ops::WriteKeySerial(0, longest.c_str()), true, 0);
  ExpectText(ops::GetKeySerial(0), longest);
  keys.ClearTrace();
  ExpectStatus(ops::WriteKeySerial(0, std::string(64, 'l').c_str()), kStatusInvalidArgument);
  EXPECT_THAT(keys.Trace(), IsEmpty());
  ExpectText(ops::GetKeySerial(0), longest);
}

// --- the plug-in's rows ---

TEST_F(KeyFilesTest, PluginRowsGiveStatusTexts) {
  AddFile(6, 40, 0, "data");
  npapi::Arguments args;
  // The positions follow the parameters of ReadFileAt: 0 the key index, 1 the file id, 2 the PIN,
  // 3 the offset, 4 the length. Values set once stay in args for the later calls.
  args.SetInteger(0, 0);
  args.SetInteger(1, 6);
  EXPECT_EQ(npapi::FindMethodRow(npapi::MethodId::ZCOMGetFileSize)->run(args).text(), "40");
  args.SetInteger(1, 7);
  EXPECT_EQ(npapi::FindMethodRow(npapi::MethodId::ZCOMGetFileSize)->run(args).text(),
            std::to_string(static_cast<int32_t>(kFakeStatusNotFound)));
  args.SetInteger(1, 6);
  args.SetText(2, "", 0);
  args.SetInteger(3, 0);
  args.SetInteger(4, 4);
  EXPECT_EQ(npapi::FindMethodRow(npapi::MethodId::ZCOMReadFile)->run(args).text(), "data");
  args.SetInteger(4, 3072);
  // The row reports a length over the limit as refused input, a kind of its own, and not as a
  // status written out as text.
  EXPECT_EQ(npapi::FindMethodRow(npapi::MethodId::ZCOMReadFile)->run(args).kind(), npapi::Reply::Kind::kRefusedInput);
}

// The plug-in's read buffer cannot be had: its allocation error text, success.
ops::TextOutcome OutOfMemory(int32_t) { throw std::bad_alloc(); }

TEST(KeyFilesPlugin, AReadBufferThatCannotBeAllocatedGivesItsText) {
  npapi::Arguments args;
  npapi::Reply reply = npapi::RunOrAllocationError<OutOfMemory, npapi::Reply::FromText>(args);
  // The exception becomes an ordinary text reply, so nothing is thrown out of the row into its
  // caller.
  EXPECT_EQ(reply.kind(), npapi::Reply::Kind::kUtf8Text);
  EXPECT_EQ(reply.text(), "分配内存错误");
}

}  // namespace
