// The simulated key's containers and certificates: PKCS#12 import (right and
// wrong password, malformed data), reading the certificate back, the
// container statuses, the certificate fields against openssl's view of the
// fixtures (tests/fixtures), and no private key in the clear in the store.
// Passwords and key bytes are compared, never printed.
#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/text.h"
#include "support/key_material.h"
#include "support/simulator.h"
#include "token/records.h"
#include "zs/status.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Needed in two widths: the library's functions take char text, the command line tool takes wide
// arguments. Each pair must stay equal, or the key is set up with one PIN and verified with
// another.
constexpr char kUserPin[] = "U-pin-4711";
constexpr wchar_t kUserPinW[] = L"U-pin-4711";
constexpr char kPassword[] = "fixture-p12";
constexpr wchar_t kPasswordW[] = L"fixture-p12";

// The library is loaded on first use and then shared by all tests in this program, so a fresh
// state has to come from the store's reset in SetUp, not from loading it again.
simtest::SimLibrary& Library() {
  static simtest::SimLibrary library;
  return library;
}

std::wstring FixturePath(const char* name) { return sim::WideFromUtf8(std::string(TARVEL_FIXTURE_DIR) + "/" + name); }

std::string Fixture(const char* name) { return simtest::ReadWholeFile(FixturePath(name)); }

std::wstring Wide(const std::string& utf8) {
  // One wide character per byte is always enough: three UTF-8 bytes of a Chinese character give
  // one unit, and a four-byte sequence gives two. The text is cut to the real length afterwards,
  // and empty or failed conversions give "".
  std::wstring wide(utf8.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  return wide;
}

// UTF-8 text in the ANSI code page, as the library hands texts out.
std::string Ansi(const std::string& utf8) {
  std::wstring wide = Wide(utf8);
  // Four bytes per wide character is more than the code page needs; the resize below removes what
  // was not used.
  std::string ansi(wide.size() * 4, '\0');
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(),
                              static_cast<int>(ansi.size()), nullptr, nullptr);
  ansi.resize(n > 0 ? n : 0);
  return ansi;
}

// openssl's "-subject -issuer -dates -nameopt utf8" lines of a fixture.
struct OpensslView {
  std::vector<std::pair<std::string, std::string>> subject, issuer;  // in encoded order
  std::string notBefore, notAfter;                                   // "YYYY-MM-DD hh:mm:ss"

  // Gives the first value when an attribute occurs more than once, and "" when it is absent, which
  // is also what the library's field must then hold.
  std::string Subject(const std::string& attribute) const {
    for (const auto& [name, value] : subject)
      if (name == attribute) return value;
    return "";
  }
};

// "C=CN, O=Example" becomes (C, CN), (O, Example). Only the first '=' of a part separates, so a
// value may contain more of them, but a fixture's values must not contain a comma followed by a
// space.
std::vector<std::pair<std::string, std::string>> SplitName(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(", ", start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    size_t equals = part.find('=');
    parts.emplace_back(part.substr(0, equals), part.substr(equals + 1));
    // Steps over the comma and the space. After the last part this lands beyond the end of the
    // text, which ends the loop.
    start = end + 2;
  }
  return parts;
}

// "Dec 24 18:35:09 2026 GMT" as "2026-12-24 18:35:09".
std::string IsoDate(const std::string& text) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The buffers leave room for the terminator after the %3s and %8s used below. The time zone is
  // not read, so the text must be in GMT.
  char month[4] = {};
  int day = 0, year = 0;
  char clock[9] = {};
  if (std::sscanf(text.c_str(), "%3s %d %8s %d", month, &day, clock, &year) != 4) return "";
  // Each month takes three letters in the table, so "Dec" at offset 33 gives 33 / 3 + 1 = 12.
  int number = static_cast<int>(std::string(kMonths).find(month)) / 3 + 1;
  char iso[32];
  std::snprintf(iso, sizeof(iso), "%04d-%02d-%02d %s", year, number, day, clock);
  return iso;
}

// Takes the lines in any order and passes over those without '=' or with another field name. A
// missing line therefore leaves its field empty instead of failing here.
OpensslView ReadView(const char* name) {
  OpensslView view;
  std::string text = Fixture(name);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Splits at the first '=' only: "subject=C=CN, O=Example" gives the field "subject" and leaves
    // the whole name for SplitName.
    std::string field = line.substr(0, equals), value = line.substr(equals + 1);
    if (field == "subject")
      view.subject = SplitName(value);
    else if (field == "issuer")
      view.issuer = SplitName(value);
    else if (field == "notBefore")
      view.notBefore = IsoDate(value);
    else if (field == "notAfter")
      view.notAfter = IsoDate(value);
  }
  return view;
}

// The issuer as the library writes it: most specific first, crypt32's names.
std::string ExpectedIssuer(const OpensslView& view) {
  // Only the attributes whose names differ between openssl and crypt32; the others pass through
  // unchanged.
  static const std::map<std::string, std::string> kNames = {{"ST", "S"}, {"emailAddress", "E"}};
  std::string text;
  // Walks the name backwards: "C=CN, ST=Here, CN=Root" comes out as "CN=Root, S=Here, C=CN".
  for (auto it = view.issuer.rbegin(); it != view.issuer.rend(); ++it) {
    auto renamed = kNames.find(it->first);
    if (!text.empty()) text += ", ";
    text += (renamed != kNames.end() ? renamed->second : it->first) + "=" + it->second;
  }
  return text;
}

// The private parts of a PRIVATEKEYBLOB (little-endian): primes and private exponent.
std::vector<std::string> PrivateParts(const std::string& blob) {
  const auto* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
  // For a 1024-bit key, bytes is 128 and half is 64: the modulus and the private exponent take 128
  // bytes each, and each prime takes 64.
  size_t bytes = rsa->bitlen / 8, half = bytes / 2;
  size_t offset = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + bytes;  // after the modulus
  std::string p = blob.substr(offset, half), q = blob.substr(offset + half, half);
  // Five half-length numbers follow the modulus: the two primes, the two exponents for them and
  // the coefficient. With 64-byte halves the private exponent starts 320 bytes after the modulus.
  std::string d = blob.substr(offset + 5 * half, bytes);
  return {p, q, d};
}

// The caller passes the digits so that a search can be made for upper-case and lower-case hex
// alike. Going through unsigned char keeps bytes from 0x80 up from giving a negative index.
std::string Hex(const std::string& bytes, const char* digits) {
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// Stops at the field's end if there is no terminator, so a field that is filled completely cannot
// make the test read past it.
std::string Text(const char (&field)[kCertInfoTextSize]) { return std::string(field, strnlen(field, sizeof(field))); }

// Every test begins with an emptied store, one key in "Reader 0" and a session whose user PIN is
// verified, as imports demand. The assertions stand in the order of these steps because each needs
// the one before it.
class SimContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Library().loaded());
    ASSERT_TRUE(simtest::Sim({L"reset"}));
    ASSERT_TRUE(simtest::Sim({L"key", L"insert", L"Reader 0", L"--user-pin", kUserPinW}));
    ASSERT_EQ(api.ZSConnectDev("Reader 0", &handle), 0u);
    int32_t retries = 0;
    ASSERT_EQ(api.ZSVerifyUserPin(handle, kUserPin, &retries), 0u);
  }
  void TearDown() override { api.ZSDisconnectDev(handle); }

  // Hands back the raw status, so that tests can use it for imports that should be refused as
  // well.
  ZSTATUS Import(const char* container, uint32_t spec, const std::string& p12, const char* password = kPassword) {
    return api.ZSImportP12Cert(handle, container, spec, reinterpret_cast<const uint8_t*>(p12.data()),
                               static_cast<uint32_t>(p12.size()), password);
  }

  // The status and the certificate of a two-call read.
  std::pair<ZSTATUS, std::string> ReadCert(const char* container, uint32_t spec) {
    uint32_t length = 0;
    // Without a buffer the call only reports the length. The second call takes that length as the
    // size of the buffer and writes back how much it used.
    ZSTATUS status = api.ZSReadCert(handle, container, spec, nullptr, &length);
    if (status != 0) return {status, ""};
    std::string der(length, '\0');
    status = api.ZSReadCert(handle, container, spec, reinterpret_cast<uint8_t*>(der.data()), &length);
    // After a failed second read the result is empty, so leftover buffer contents cannot pass for
    // a certificate.
    der.resize(status == 0 ? length : 0);
    return {status, der};
  }

  uint32_t ContainerCount() {
    // Starts at a number no test expects, so a call that succeeds without writing the count is
    // noticed.
    uint32_t count = 99;
    EXPECT_EQ(api.ZSGetContainerNum(handle, &count), 0u);
    return count;
  }

  CTokenApi& api = Library().api;
  ZHANDLE handle = nullptr;
};

TEST_F(SimContainerTest, ImportedCertificatesReadBackAsTheFixtures) {
  // The first two cases go into the same container under different key specs, so three imports
  // make two containers.
  const struct {
    const char* p12;
    const char* der;
    const char* container;
    uint32_t spec;
  } cases[] = {
      {"ascii.p12", "ascii.der", "c1", 2},
      {"ascii-legacy.p12", "ascii.der", "c1", 1},
      {"chinese.p12", "chinese.der", "c2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p12);
    ASSERT_EQ(Import(c.container, c.spec, Fixture(c.p12)), 0u) << "a missing container is made by the import";
    auto [status, der] = ReadCert(c.container, c.spec);
    EXPECT_EQ(status, 0u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the bytes.
    EXPECT_TRUE(der == Fixture(c.der));
  }
  EXPECT_EQ(ContainerCount(), 2u);
  EXPECT_EQ(simtest::RunSim({L"container", L"list", L"Reader 0"}).out,
            "c1  1:certificate,key  2:certificate,key\nc2  2:certificate,key\n");

  // A buffer too small is refused with the length needed; a second import replaces the pair.
  uint32_t length = 10;
  uint8_t small[10];
  EXPECT_EQ(api.ZSReadCert(handle, "c1", 2, small, &length), sim::kStatusBufferTooSmall);
  EXPECT_EQ(length, Fixture("ascii.der").size());
  // Key spec 2 of c1 held the ascii certificate until now, so reading the chinese one back shows
  // that it was replaced.
  ASSERT_EQ(Import("c1", 2, Fixture("chinese.p12")), 0u);
  EXPECT_TRUE(ReadCert("c1", 2).second == Fixture("chinese.der"));

  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSImportP12Cert(Reader 0, c1, 1) -> 0x00000000"));
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSReadCert(Reader 0, c1, 2) -> 0xA0010003"));
}

TEST_F(SimContainerTest, RefusedImportsChangeNothing) {
  std::string p12 = Fixture("ascii.p12");
  ZHANDLE unverified = nullptr;
  ASSERT_EQ(api.ZSConnectDev("Reader 0", &unverified), 0u);
  const struct {
    const char* what;
    ZHANDLE session;
    uint32_t spec;
    std::string data;
    const char* password;
    ZSTATUS status;
  } cases[] = {
      {"wrong password", handle, 2, p12, "fixture-p13", sim::kStatusWrongPassword},
      {"no password", handle, 2, p12, nullptr, sim::kStatusWrongPassword},
      {"a certificate", handle, 2, Fixture("ascii.der"), kPassword, sim::kStatusBadData},
      {"cut short", handle, 2, p12.substr(0, p12.size() / 2), kPassword, sim::kStatusBadData},
      {"not DER", handle, 2, std::string(300, 'x'), kPassword, sim::kStatusBadData},
      {"no data", handle, 2, "", kPassword, sim::kStatusBadData},
      {"key spec 3", handle, 3, p12, kPassword, sim::kStatusBadArgument},
      {"no PIN verified", unverified, 2, p12, kPassword, sim::kStatusNotLoggedIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(api.ZSImportP12Cert(c.session, "c1", c.spec, reinterpret_cast<const uint8_t*>(c.data.data()),
                                  static_cast<uint32_t>(c.data.size()), c.password),
              c.status);
  }
  EXPECT_EQ(api.ZSImportP12Cert(handle, "c1", 2, nullptr, 0, kPassword), sim::kStatusBadArgument) << "never null";
  api.ZSDisconnectDev(unverified);
  EXPECT_EQ(ContainerCount(), 0u);
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSImportP12Cert(Reader 0, c1, 2) -> 0xA0010010"));
  EXPECT_THAT(simtest::CallLogText(), Not(HasSubstr("fixture-p1")));
}

TEST_F(SimContainerTest, ContainersGiveTheStatusesOfAKey) {
  // Adds a certificate from a plain DER file with no private key, under key spec 1 only; reading
  // spec 2 of the same container must then give "not found".
  ASSERT_TRUE(
      simtest::Sim({L"container", L"add", L"Reader 0", L"bare", L"--cert", FixturePath("v1.der"), L"--spec", L"1"}));
  const struct {
    const char* container;
    uint32_t spec;
    ZSTATUS status;
  } reads[] = {{"bare", 1, 0}, {"bare", 2, sim::kStatusNotFound}, {"none", 1, sim::kStatusNotFound}};
  for (const auto& r : reads) {
    SCOPED_TRACE(std::string(r.container) + " " + std::to_string(r.spec));
    EXPECT_EQ(ReadCert(r.container, r.spec).first, r.status);
  }
  EXPECT_TRUE(ReadCert("bare", 1).second == Fixture("v1.der"));

  EXPECT_EQ(api.ZSCreateContainer(handle, "bare"), sim::kStatusAlreadyExists);
  EXPECT_EQ(api.ZSDelContainer(handle, "none"), sim::kStatusNotFound);
  // Together with "bare", c1 to c15 make sixteen containers, which fills the key; c16 would be the
  // seventeenth.
  for (int i = 1; i < 16; ++i) ASSERT_EQ(api.ZSCreateContainer(handle, ("c" + std::to_string(i)).c_str()), 0u);
  EXPECT_EQ(api.ZSCreateContainer(handle, "c16"), sim::kStatusKeyFull);
  // An import into a container that does not exist would have to make it, so it meets the same
  // limit as the create call above. The next line succeeds because c15 is already there.
  EXPECT_EQ(Import("c16", 2, Fixture("ascii.p12")), sim::kStatusKeyFull);
  EXPECT_EQ(Import("c15", 2, Fixture("ascii.p12")), 0u) << "a full key still takes key pairs";

  // Deleting a container deletes its key pairs: made again, it is empty.
  ASSERT_EQ(api.ZSDelContainer(handle, "c15"), 0u);
  ASSERT_EQ(api.ZSCreateContainer(handle, "c15"), 0u);
  EXPECT_EQ(ReadCert("c15", 2).first, sim::kStatusNotFound);
  // Removed by the command line tool while this session is open: the next read must already see
  // the change.
  ASSERT_TRUE(simtest::Sim({L"container", L"remove", L"Reader 0", L"bare"}));
  EXPECT_EQ(ReadCert("bare", 1).first, sim::kStatusNotFound);
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSReadCert(Reader 0, none, 1) -> 0xA001000A"));
}

TEST_F(SimContainerTest, CertificateFieldsAreOpensslsInTheAnsiCodePage) {
  // The version is the number people use, 1 or 3. The encoding itself counts from zero, so a
  // version 3 certificate holds a 2.
  const struct {
    const char* name;
    uint8_t version;
  } cases[] = {{"ascii", 3}, {"chinese", 3}, {"v1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string der = Fixture((std::string(c.name) + ".der").c_str());
    OpensslView view = ReadView((std::string(c.name) + ".txt").c_str());
    // ReadView gives empty fields for a text it cannot use, and comparing against those would say
    // nothing about the certificate.
    ASSERT_FALSE(view.subject.empty());
    // The product hands over its whole buffer: bytes after the certificate are ignored.
    std::string buffer = der + std::string(4096 - der.size(), '\0');
    CertInfo info{};
    ASSERT_EQ(api.ZSGetCertInfo(reinterpret_cast<const uint8_t*>(buffer.data()), 4096, &info), 0u);
    EXPECT_EQ(info.version, c.version);
    // The fixture texts are UTF-8 and the library gives out ANSI, so the expected value is
    // converted. The dates below are plain ASCII and are compared as they are.
    EXPECT_EQ(Text(info.country), Ansi(view.Subject("C")));
    EXPECT_EQ(Text(info.state), Ansi(view.Subject("ST")));
    EXPECT_EQ(Text(info.locality), Ansi(view.Subject("L")));
    EXPECT_EQ(Text(info.organisation), Ansi(view.Subject("O")));
    EXPECT_EQ(Text(info.organisationalUnit), Ansi(view.Subject("OU")));
    EXPECT_EQ(Text(info.commonName), Ansi(view.Subject("CN")));
    EXPECT_EQ(Text(info.email), Ansi(view.Subject("emailAddress")));
    EXPECT_EQ(Text(info.validFrom), view.notBefore);
    EXPECT_EQ(Text(info.validTo), view.notAfter);
    EXPECT_EQ(Text(info.issuer), Ansi(ExpectedIssuer(view)));
    EXPECT_EQ(Text(info.reserved), "");
  }
  EXPECT_THAT(simtest::CallLogLines(), Contains("ZSGetCertInfo() -> 0x00000000"));
}

TEST_F(SimContainerTest, LongFieldsAreCutAtACharacterWithinTheirField) {
  std::string der = Fixture("long.der");
  OpensslView view = ReadView("long.txt");
  CertInfo info{};
  ASSERT_EQ(api.ZSGetCertInfo(reinterpret_cast<const uint8_t*>(der.data()), static_cast<uint32_t>(der.size()), &info),
            0u);
  std::string fullIssuer = Ansi(ExpectedIssuer(view));
  // Makes sure the fixture still forces a cut: 259 bytes fit in front of the terminator, and a
  // shorter issuer would pass the checks below without testing anything.
  ASSERT_GT(fullIssuer.size(), 259u);
  std::string issuer = Text(info.issuer);
  EXPECT_EQ(info.issuer[259], '\0');
  EXPECT_EQ(fullIssuer.compare(0, issuer.size(), issuer), 0) << "a beginning of the whole issuer";
  // Leaves 258 or 259 bytes. One byte may stay unused when the next character takes two and only
  // its first would fit.
  EXPECT_GT(issuer.size(), 259u - 2) << "as much as fits";
  // Converting to wide characters and back restores whole characters exactly. Half of a
  // double-byte character at the end would not come back as the same byte.
  std::wstring wide(issuer.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, issuer.data(), static_cast<int>(issuer.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  std::string back(issuer.size() * 2, '\0');
  back.resize(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), back.data(),
                                  static_cast<int>(back.size()), nullptr, nullptr));
  EXPECT_EQ(back, issuer) << "no character cut in half";
  EXPECT_EQ(Text(info.commonName), Ansi(view.Subject("CN")));
}

TEST_F(SimContainerTest, MalformedCertificatesAreRefusedAndTheRecordLeftAlone) {
  std::string der = Fixture("ascii.der");
  std::string badInside = der;
  badInside[4] = 0x04;  // the TBSCertificate's SEQUENCE tag
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"cut short", der.substr(0, der.size() - 1)},
      {"not a certificate inside", badInside},
      {"PKCS#12", Fixture("ascii.p12")},
      {"text", "MIIDBjCCAm+gAwIBAgIU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CertInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(api.ZSGetCertInfo(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()),
                                &info),
              sim::kStatusBadData);
    EXPECT_EQ(info.version, 0x5A);
    EXPECT_EQ(info.commonName[0], 0x5A);
  }
  EXPECT_EQ(api.ZSGetCertInfo(reinterpret_cast<const uint8_t*>(der.data()), static_cast<uint32_t>(der.size()), nullptr),
            sim::kStatusBadArgument);
  CertInfo info;
  EXPECT_EQ(api.ZSGetCertInfo(nullptr, 0, &info), sim::kStatusBadArgument) << "input is never null";
}

TEST_F(SimContainerTest, ThePkcs12PasswordComesFromAFileOrStandardInput) {
  const std::wstring right = simtest::WriteTempFile(L"p12-password.txt", std::string(kPassword) + "\r\nnot this line\n");
  const std::wstring wrong = simtest::WriteTempFile(L"p12-wrong.txt", "fixture-p13\n");
  const std::wstring empty = simtest::WriteTempFile(L"p12-empty.txt", "");
  const struct {
    const char* what;
    std::vector<std::wstring> password;  // the options after --p12 FILE
    std::wstring input;                  // standard input's file, or none
    DWORD exitCode;
  } cases[] = {
      {"a file", {L"--password-file", right}, L"", 0},
      {"standard input", {L"--password-file", L"-"}, right, 0},
      {"a wrong password in the file", {L"--password-file", wrong}, L"", 1},
      {"a wrong password on standard input", {L"--password-file", L"-"}, wrong, 1},
      {"an empty file", {L"--password-file", empty}, L"", 1},
      {"no such file", {L"--password-file", right + L".missing"}, L"", 1},
      {"both forms", {L"--password-file", right, L"--password", kPasswordW}, L"", 2},
  };
  int added = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring container = L"pw" + std::to_wstring(added);
    std::vector<std::wstring> args = {L"container", L"add", L"Reader 0", container, L"--p12", FixturePath("ascii.p12"),
                                      L"--spec", L"2"};
    args.insert(args.end(), c.password.begin(), c.password.end());
    simtest::SimResult result = simtest::SimProcess(args, c.input).Finish();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(kPassword)));
    if (c.exitCode == 0) ++added;
  }
  EXPECT_EQ(ContainerCount(), 2u);
  for (const std::wstring& path : {right, wrong, empty}) DeleteFileW(path.c_str());
}

// Whatever refuses a command that carries --password, the tool's messages
// (which the tests print when a command fails) never hold its value.
TEST_F(SimContainerTest, NoRefusalShowsThePassword) {
  const std::wstring p12 = FixturePath("ascii.p12");
  const std::wstring password = kPasswordW;
  const struct {
    const char* what;
    std::vector<std::wstring> args;  // after "container add"
    DWORD exitCode;
  } cases[] = {
      {"no key in the reader", {L"Reader 9", L"c1", L"--p12", p12, L"--password", password, L"--spec", L"2"}, 1},
      {"no such file", {L"Reader 0", L"c1", L"--p12", p12 + L".missing", L"--password", password, L"--spec", L"2"}, 1},
      {"a wrong key spec", {L"Reader 0", L"c1", L"--p12", p12, L"--password", password, L"--spec", L"3"}, 2},
      {"no --p12", {L"Reader 0", L"c1", L"--password", password}, 2},
      {"a misspelt option before it", {L"Reader 0", L"c1", L"--p12", p12, L"--pasword", password, L"--spec", L"2"}, 2},
      {"the password as an operand", {L"Reader 0", L"c1", password, L"--p12", p12, L"--spec", L"2"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::wstring> args = {L"container", L"add"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    simtest::SimResult result = simtest::SimProcess(args).Finish();
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ((result.out + result.err).find(kPassword), std::string::npos);
  }
  EXPECT_EQ(ContainerCount(), 0u);
}

TEST_F(SimContainerTest, TheStoreHoldsThePrivateKeyOnlyWrapped) {
  std::string p12 = Fixture("ascii.p12");
  // The same key goes in by both routes, through the library here and through the tool below, so
  // that the checks on the store cover the two of them.
  ASSERT_EQ(Import("lib", 2, p12), 0u);
  simtest::SimResult added = simtest::RunSim({L"container", L"add", L"Reader 0", L"tool", L"--p12",
                                              FixturePath("ascii.p12"), L"--password", kPasswordW, L"--spec", L"1"});
  EXPECT_EQ(added.exitCode, 0u);
  // The wrong password is tried for its output as well: what the tool prints when it fails is
  // searched for the password below.
  simtest::SimResult wrong =
      simtest::RunSim({L"container", L"add", L"Reader 0", L"tool", L"--p12", FixturePath("ascii.p12"), L"--password",
                       L"fixture-p13", L"--spec", L"1"});
  EXPECT_EQ(wrong.exitCode, 1u);

  std::string blob = simtest::FixtureKeyBlob(p12, kPasswordW);
  // Guards the slicing in PrivateParts, which reads at fixed offsets and needs a complete key.
  ASSERT_GT(blob.size(), 300u);
  std::string store = simtest::StoreFileText();
  std::vector<std::string> secrets = PrivateParts(blob);
  secrets.push_back(blob);
  // The blob is little-endian, so each secret is also looked for in reverse, as a big-endian
  // format would store it. Three parts and the whole blob become eight. The loop runs over a copy
  // because appending to the vector being walked would invalidate its iterators.
  for (std::string secret : std::vector<std::string>(secrets)) secrets.emplace_back(secret.rbegin(), secret.rend());
  for (size_t i = 0; i < secrets.size(); ++i) {
    // Names the secret by its index only, so a failure does not show key bytes.
    SCOPED_TRACE("secret " + std::to_string(i));
    // The store is text, so the key could appear in it as hex just as well as raw bytes; all three
    // spellings must be absent.
    EXPECT_EQ(store.find(secrets[i]), std::string::npos);
    EXPECT_EQ(store.find(Hex(secrets[i], "0123456789ABCDEF")), std::string::npos);
    EXPECT_EQ(store.find(Hex(secrets[i], "0123456789abcdef")), std::string::npos);
  }
  EXPECT_THAT(store + added.out + added.err + wrong.out + wrong.err + simtest::RunSim({L"list"}).out,
              Not(HasSubstr("fixture-p1")));

  // Both ways in wrap the same key, which this user can unwrap.
  nlohmann::json doc = nlohmann::json::parse(store);
  const nlohmann::json& containers = doc["readers"][0]["key"]["containers"];
  // One container from each route, "lib" and "tool". The refused attempt must not have added
  // another.
  ASSERT_EQ(containers.size(), 2u);
  for (const nlohmann::json& container : containers) {
    SCOPED_TRACE(container["name"].get<std::string>());
    std::string hex = container["keyPairs"][0]["protectedKeyHex"].get<std::string>();
    std::optional<std::string> wrapped = sim::BytesFromHex(hex);
    ASSERT_TRUE(wrapped.has_value());
    // The wrapped forms are not compared with each other, only what they unwrap to. Equality with
    // the fixture's blob shows that the key is still usable and was not merely left out of the
    // store.
    EXPECT_TRUE(simtest::Unprotect(*wrapped) == blob);
  }
}

}  // namespace
