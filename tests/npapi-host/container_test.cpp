// Containers, on-key certificates and certificate fields through the loaded
// plug-in on a simulated key: "%d" result texts, argument checks, UTF-8 texts.
#include <gmock/gmock.h>

#include <windows.h>

#include <fstream>
#include <sstream>

#include "plugin_host.h"

namespace {

constexpr char kUserPin[] = "tvC31415926";
constexpr char kP12Password[] = "fixture-p12";
constexpr char kParameterError[] = "参数错误";
constexpr char kNotAString[] = "请输入字符串";
constexpr char kUnreadable[] = "-2013265865";  // 0x88000037
constexpr char kRefused[] = "-2147024809";     // 0x80070057

// Adds no separator, so TARVEL_FIXTURE_DIR has to end with one itself.
std::string Fixture(const std::string& name) { return std::string(TARVEL_FIXTURE_DIR) + name; }

// A fixture's text without its line ends.
std::string FixtureText(const std::string& name) {
  // Binary mode hands over the bytes as stored, and the loop below then drops both characters of a
  // CR LF. The plug-in's certificate text is compared as one whole string, so a line break left in
  // would fail the match. A file that can't be opened gives an empty string here, with no failure
  // of its own.
  std::ifstream file(Fixture(name), std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::string text;
  for (char c : bytes.str())
    if (c != '\r' && c != '\n') text.push_back(c);
  return text;
}

class ContainerMethodsTest : public CachedPinTest {
 protected:
  ContainerMethodsTest() : CachedPinTest(kUserPin) {}
};

TEST_F(ContainerMethodsTest, CreateListCountDelete) {
  // Each name in the list is followed by "|", the last one too: no containers give "", c1 and c2
  // give "c1|c2|", and c2 alone gives "c2|".
  EXPECT_EQ(Call("ZCOMListContainers", Args().Int(0)), TextResult(""));
  EXPECT_EQ(Call("ZCOMCreateContain", Args().Int(0).Str("c1")), TextResult("0"));
  EXPECT_EQ(Call("ZCOMCreateContain", Args().Int(0).Str("c2")), TextResult("0"));
  EXPECT_EQ(Call("ZCOMListContainers", Args().Int(0)), TextResult("c1|c2|"));
  EXPECT_EQ(Call("ZCOMGetContainNum", Args().Int(0)), TextResult("2"));
  EXPECT_EQ(Call("ZCOMDelContain", Args().Int(0).Str("c1")), TextResult("0"));
  EXPECT_EQ(Call("ZCOMListContainers", Args().Int(0)), TextResult("c2|"));
  // Only success is ruled out here; the exact status for a name that is already gone is left open.
  EXPECT_NE(Call("ZCOMDelContain", Args().Int(0).Str("c1")), TextResult("0"));
  // Every connect in the log needs its disconnect, the refused second delete included, so an error
  // path that keeps its session open fails here.
  std::vector<std::string> log = SimLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("ZSConnectDev", 0) == 0; }),
            std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("ZSDisconnectDev", 0) == 0; }));
}

TEST_F(ContainerMethodsTest, ArgumentChecks) {
  EXPECT_EQ(Call("ZCOMDelContain", Args().Int(0).Str("c1").Str("x")), FailedCall());
  EXPECT_EQ(Call("ZCOMReadCert", Args().Int(0).Str("c1")), TextResult(kParameterError));
  EXPECT_EQ(Call("ZCOMCreateContain", Args().Int(0).Str(std::string(64, 'c'))), FailedCall());
  EXPECT_EQ(Call("ZCOMCreateContain", Args().Int(0).Int(1)), TextResult(kNotAString));
  EXPECT_EQ(Call("ZCOMImportCert", Args().Int(0).Str("c1").Int(2).Str(kP12Password).Str(Fixture("none.p12"))),
            TextResult(kUnreadable));
  EXPECT_EQ(Call("ZCOMImportCert", Args().Int(0).Str("c1").Int(2).Str(kP12Password).Str(Fixture("oversized.p12"))),
            FailedCall());
  EXPECT_EQ(Call("ZCOMImportCertByData",
                 Args().Int(0).Str("c1").Int(1).Str(kP12Password).Str(std::string(4132, 'A'))),
            FailedCall());  // 3099 decoded bytes: past the 3096-byte buffer
  EXPECT_EQ(Call("ZCOMImportCert",
                 Args().Int(0).Str("c1").Int(2).Str(kP12Password).Str(Fixture("ascii.p12") + '\0' + "x")),
            FailedCall());
  EXPECT_EQ(Call("ZCOMGetCertCN", Args()), TextResult(kNotAString));
  EXPECT_EQ(Call("ZCOMGetCertCN", Args().Str(std::string(5120, 'A'))), TextResult(kParameterError));
  EXPECT_THAT(SimLog(), ::testing::IsEmpty());
}

TEST_F(ContainerMethodsTest, ImportReadAndFields) {
  ASSERT_EQ(Call("ZCOMCreateContain", Args().Int(0).Str("c1")), TextResult("0"));
  // The number after the container name is accepted as text or as an integer: it is written here
  // as "2" and read back as 2, and further down written as 1 and read back as "1".
  EXPECT_EQ(Call("ZCOMImportCert", Args().Int(0).Str("c1").Str("2").Str(kP12Password).Str(Fixture("ascii.p12"))),
            TextResult("0"));
  EXPECT_EQ(Call("ZCOMReadCert", Args().Int(0).Str("c1").Int(2)), TextResult(FixtureText("ascii.der.b64")));
  // Takes the Base64 text of the P12 itself where ZCOMImportCert takes a path.
  EXPECT_EQ(Call("ZCOMImportCertByData",
                 Args().Int(0).Str("c1").Int(1).Str(kP12Password).Str(FixtureText("chinese.p12.b64"))),
            TextResult("0"));
  const std::string chinese = FixtureText("chinese.der.b64");
  EXPECT_EQ(Call("ZCOMReadCert", Args().Int(0).Str("c1").Str("1")), TextResult(chinese));
  EXPECT_EQ(Call("ZCOMGetCertCN", Args().Str(chinese)), TextResult("张三"));
  EXPECT_EQ(Call("ZCOMGetCertOU", Args().Str(chinese)), TextResult("研发部"));
  EXPECT_EQ(Call("ZCOMGetCertE", Args().Str(chinese)), TextResult("zhangsan@example.com"));
  // A certificate without the asked field gives an empty text, not an error status.
  EXPECT_EQ(Call("ZCOMGetCertOU", Args().Str(FixtureText("v1.der.b64"))), TextResult(""));
  // The call itself succeeds and the error travels in its text, so a page has to look at the text
  // to notice it.
  Returned failed = Call("ZCOMGetCertC", Args().Str("bm90IGEgY2VydGlmaWNhdGU="));
  EXPECT_TRUE(failed.ok);
  EXPECT_EQ(failed.text.rfind("-", 0), 0u) << failed.text;  // a library status is negative as "%d"
  EXPECT_NE(Call("ZCOMImportCert", Args().Int(0).Str("c1").Int(2).Str("wrong").Str(Fixture("ascii.p12"))),
            TextResult("0"));
}

// Base64 turns every 3 bytes, or a remainder, into 4 characters. 3069 bytes make 1023 groups, 4092
// characters, and are returned whole; 3070 bytes need 1024 groups, 4096 characters, and come back
// as an empty text instead of a status.
TEST_F(ContainerMethodsTest, CertificateSizesAndTheListsField) {
  Sim({"container", "add", "Reader 0", "big", "--cert", Fixture("sized-3069.der"), "--spec", "2"});
  Sim({"container", "add", "Reader 0", "big", "--cert", Fixture("sized-3070.der"), "--spec", "1"});
  EXPECT_EQ(Call("ZCOMReadCert", Args().Int(0).Str("big").Int(2)).text.size(), 4092u);
  EXPECT_EQ(Call("ZCOMReadCert", Args().Int(0).Str("big").Int(1)), TextResult(""));
  // Containers whose list needs more than the 639 bytes of the plug-in's field.
  for (int i = 0; i < 10; ++i) Sim({"container", "add", "Reader 0", std::string(63, static_cast<char>('a' + i))});
  // Ten names of 63 characters, each with its "|", take 640 bytes, and "big|" brings the list to
  // 644. The whole list is refused; it is not cut to the names that fit.
  EXPECT_EQ(Call("ZCOMListContainers", Args().Int(0)), TextResult(kRefused));
}

}  // namespace
