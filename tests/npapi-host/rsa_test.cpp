// RSA and digests through the loaded plug-in on a simulated key: the two
// passes of each method, "%d" failure texts, the argument forms.
#include <gmock/gmock.h>

#include "plugin_host.h"

namespace {

// Runs the RSA and digest methods on a key whose PIN is already cached, so no dialog interrupts
// them. The fixture makes the key pair in container "c1" and then empties the call log, so the
// connection counts cover the test's own calls. Outputs of one method feed the next: ciphertext,
// signature and exported public key are passed on as text.
constexpr char kUserPin[] = "tvR27182818";

class RsaMethodsTest : public CachedPinTest {
 protected:
  RsaMethodsTest() : CachedPinTest(kUserPin) {}
  void SetUp() override {
    CachedPinTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it must be tested here
    // before the key is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Call("ZCOMZSGenRSA", Args().Int(0).Str("c1").Int(1)), TextResult("0"));
    ClearSimLog();
  }
};

TEST_F(RsaMethodsTest, RoundTrips) {
  Returned cipher = Call("ZCOMRSAEnCrypt", Args().Int(0).Str("c1").Str("1").Str("abc"));
  ASSERT_TRUE(cipher.ok);
  // 172 Base64 characters without line breaks are 128 bytes: 43 groups of 4, the last one padded.
  EXPECT_EQ(cipher.text.size(), 172u) << cipher.text;
  EXPECT_EQ(Call("ZCOMRSADeCrypt", Args().Int(0).Str("c1").Str("1").Str(cipher.text)), TextResult("abc"));
  Returned signature = Call("ZCOMRSASign", Args().Int(0).Str("c1").Str("1").Str("abc"));
  Returned publicKey = Call("ZCOMExportRSAPubKey", Args().Int(0).Str("c1").Int(1));
  EXPECT_EQ(Call("ZCOMRSAVerify", Args().Int(0).Str("c1").Str("1").Str(signature.text)), TextResult("abc"));
  EXPECT_EQ(Call("ZCOMRSAVerifySoft", Args().Str(signature.text).Str(publicKey.text)), TextResult("abc"));
  Returned soft = Call("ZCOMRSAEncryptSoft", Args().Str("page text").Str(publicKey.text));
  EXPECT_EQ(Call("ZCOMRSADeCrypt", Args().Int(0).Str("c1").Str("1").Str(soft.text)), TextResult("page text"));
  EXPECT_EQ(Call("ZCOMHashAlg", Args().Str("abc").Int(0x8004)),
            TextResult("A9993E364706816ABA3E25717850C26C9CD0D89D"));
  // Each on-key method connects once per pass.
  std::vector<std::string> log = SimLog();
  auto count = [&](const char* entry) {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(entry, 0) == 0; });
  };
  // Decryption runs twice, so encrypt, decrypt, decrypt, sign and verify make five; the soft
  // methods and the hash add no connection.
  EXPECT_EQ(count("ZSConnectDev("), 2 * 5 + 1);  // five two-pass methods and the export
  EXPECT_EQ(count("ZSDisconnectDev("), count("ZSConnectDev("));
}

// Empty input is zero bytes at a valid address (the simulated library refuses
// a null input): its digest is that of no bytes, and "" round-trips.
TEST_F(RsaMethodsTest, EmptyInputIsZeroBytes) {
  EXPECT_EQ(Call("ZCOMHashAlg", Args().Str("").Int(0x8004)), TextResult("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"));
  Returned cipher = Call("ZCOMRSAEnCrypt", Args().Int(0).Str("c1").Str("1").Str(""));
  EXPECT_EQ(cipher.text.size(), 172u) << cipher.text;
  EXPECT_EQ(Call("ZCOMRSADeCrypt", Args().Int(0).Str("c1").Str("1").Str(cipher.text)), TextResult(""));
  Returned signature = Call("ZCOMRSASign", Args().Int(0).Str("c1").Str("1").Str(""));
  EXPECT_EQ(signature.text.size(), 172u) << signature.text;
  EXPECT_EQ(Call("ZCOMRSAVerify", Args().Int(0).Str("c1").Str("1").Str(signature.text)), TextResult(""));
  Returned publicKey = Call("ZCOMExportRSAPubKey", Args().Int(0).Str("c1").Int(1));
  EXPECT_EQ(Call("ZCOMRSAVerifySoft", Args().Str(signature.text).Str(publicKey.text)), TextResult(""));
  Returned soft = Call("ZCOMRSAEncryptSoft", Args().Str("").Str(publicKey.text));
  EXPECT_EQ(Call("ZCOMRSADeCrypt", Args().Int(0).Str("c1").Str("1").Str(soft.text)), TextResult(""));
  EXPECT_THAT(SimLog(true), ::testing::Contains("ZSHashData(0x8004, 0) -> 0x00000000"));
}

// Input refused before the key: the form of the method's wrong count (a
// failed call with no result), never a status text.
TEST_F(RsaMethodsTest, OverlongInputFailsTheCallBeforeTheKey) {
  const std::string past2048(2736, 'A');  // 2052 decoded bytes
  EXPECT_EQ(Call("ZCOMRSADeCrypt", Args().Int(0).Str("c1").Str("1").Str(past2048)), FailedCall());
  EXPECT_EQ(Call("ZCOMRSAVerify", Args().Int(0).Str("c1").Str("1").Str(past2048)), FailedCall());
  EXPECT_EQ(Call("ZCOMRSAVerifySoft", Args().Str(std::string(5464, 'A')).Str("AAAA")), FailedCall());
  EXPECT_EQ(Call("ZCOMRSASign", Args().Int(0).Str(std::string("c1\0", 3)).Str("1").Str("abc")), FailedCall());
  EXPECT_EQ(Call("ZCOMHashAlg", Args().Str(std::string("a\0b", 3)).Int(0x8004)), FailedCall());
  EXPECT_THAT(SimLog(), ::testing::IsEmpty());
}

TEST_F(RsaMethodsTest, FailuresAndArgumentForms) {
  EXPECT_EQ(Call("ZCOMRSASign", Args().Int(0).Str("c9").Str("1").Str("abc")).text.rfind("-", 0), 0u);
  EXPECT_EQ(Call("ZCOMRSASign", Args().Int(0).Str("c1").Str("1")), FailedCall());
  EXPECT_EQ(Call("ZCOMHashAlg", Args().Str("abc")), FailedCall());
  EXPECT_EQ(Call("ZCOMRSAEncryptSoft", Args().Str("abc").Str(std::string(1368, 'A'))), FailedCall());
  EXPECT_EQ(Call("ZCOMZSGenRSA", Args().Int(0).Str(std::string(64, 'c')).Int(1)), FailedCall());
  EXPECT_EQ(Call("ZCOMHashAlg", Args().Str("abc").Int(12345)).text.rfind("-", 0), 0u);
}

}  // namespace
