// RSA and digests against the fake key table: the gate, the byte and text
// forms, the public-key block, the plug-in's two passes, refused input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base64_text.h"
#include "fake_key_table.h"
#include "npapi/method_table.h"
#include "ops/rsa.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using ops::FrontEnd;

constexpr char kReader[] = "Reader 0";
constexpr char kSerialDigits[] = "123456789ABCDEF0";
constexpr char kUserPin[] = "11111111";
constexpr uint32_t kHash = 0x8004;  // the fake's digest

class RsaTest : public KeyTableTest {
 protected:
  void SetUp() override {
    KeyTableTest::SetUp();
    keys.AddReader(kReader);
    keys.cachedPins[{kReader, kSerialDigits}] = kUserPin;
    keys.rsaPairs.insert({kReader, "c1", 1});
  }
  void TearDown() override {
    EXPECT_EQ(keys.OpenSessions(), 0) << "a session was left open";
    KeyTableTest::TearDown();
  }
  // The fake key's exported public key, as a page holds it.
  std::string PublicKey() { return ops::ExportRsaPublicKey(0, "c1", 1).text; }
  // An on-key data method through the plug-in's row: key 0, container c1, spec 1.
  std::string Plugin(npapi::MethodId method, const std::string& data) {
    npapi::Arguments args;
    args.SetInteger(0, 0);
    args.SetText(1, "c1", 2);
    args.SetInteger(2, 1);
    args.SetText(3, data.data(), data.size());
    return npapi::FindMethodRow(method)->run(args).text();
  }
};

TEST_F(RsaTest, RoundTripsOnTheKeyAndInSoftware) {
  ops::TextOutcome cipher = ops::RsaEncrypt(0, "c1", 1, "abc");
  ASSERT_TRUE(cipher.ok);
  EXPECT_EQ(cipher.text, Base64Of("enc(abc)"));
  EXPECT_EQ(ops::RsaDecrypt(0, "c1", 1, cipher.text.c_str()).text, "abc");
  ops::TextOutcome signature = ops::RsaSign(0, "c1", 1, "abc");
  EXPECT_EQ(ops::RsaVerify(0, "c1", 1, signature.text.c_str()).text, "abc");
  // The same through the plug-in's two passes.
  EXPECT_EQ(Plugin(npapi::MethodId::ZCOMRSAEnCrypt, "abc"), Base64Of("enc(abc)"));
  EXPECT_EQ(Plugin(npapi::MethodId::ZCOMRSADeCrypt, cipher.text), "abc");
  EXPECT_EQ(Plugin(npapi::MethodId::ZCOMRSASign, "abc"), signature.text);
  EXPECT_EQ(Plugin(npapi::MethodId::ZCOMRSAVerify, signature.text), "abc");
  for (FrontEnd frontEnd : {FrontEnd::kActiveX, FrontEnd::kPlugin}) {
    EXPECT_EQ(ops::RsaVerifySoft(frontEnd, signature.text.c_str(), PublicKey().c_str()).text, "abc");
    EXPECT_EQ(ops::RsaEncryptSoft(frontEnd, "abc", PublicKey().c_str()).text, Base64Of("enc(abc)"));
  }
  // Plain output ends at its first zero byte.
  EXPECT_EQ(ops::RsaDecrypt(0, "c1", 1, Base64Of(std::string("enc(ab\0c)", 9)).c_str()).text, "ab");
}

// Empty input reaches the library as zero bytes at a valid address (the fake
// refuses a null input pointer), and comes back through the inverse.
TEST_F(RsaTest, EmptyInputIsZeroBytesNotANullPointer) {
  const std::string key = PublicKey();
  const struct {
    const char* what;
    ops::TextOutcome outcome;
    std::string expected;
  } cases[] = {
      {"encrypt", ops::RsaEncrypt(0, "c1", 1, ""), Base64Of("enc()")},
      {"sign", ops::RsaSign(0, "c1", 1, ""), Base64Of("sig()")},
      {"decrypt", ops::RsaDecrypt(0, "c1", 1, Base64Of("enc()").c_str()), ""},
      {"verify", ops::RsaVerify(0, "c1", 1, Base64Of("sig()").c_str()), ""},
      {"encrypt in software", ops::RsaEncryptSoft(FrontEnd::kActiveX, "", key.c_str()), Base64Of("enc()")},
      {"verify in software", ops::RsaVerifySoft(FrontEnd::kPlugin, Base64Of("sig()").c_str(), key.c_str()), ""},
      {"hash", ops::HashText("", kHash), std::string(40, '0')},
      {"the plug-in's encrypt", ops::TextOutcome::Text(Plugin(npapi::MethodId::ZCOMRSAEnCrypt, "")),
       Base64Of("enc()")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.outcome.ok);
    EXPECT_EQ(c.outcome.text, c.expected);
  }
}

TEST_F(RsaTest, PublicKeyBlockAsTheLibraryTakesIt) {
  ops::RsaEncryptSoft(FrontEnd::kActiveX, "x", PublicKey().c_str());
  ASSERT_EQ(keys.softBlocks.size(), 2u);  // a fresh copy for each of the two calls
  const RsaPublicKeyBlock& block = keys.softBlocks[0];
  EXPECT_EQ(block.bits, 1024u);
  EXPECT_EQ(block.modulus[0], 0);
  EXPECT_EQ(block.modulus[127], 0);
  EXPECT_EQ(block.modulus[128], 0x80);  // the modulus ends at the field's end
  EXPECT_EQ(block.modulus[255], 0xFF);
  EXPECT_THAT(std::vector<uint8_t>(block.exponent, block.exponent + 5), ElementsAre(0, 1, 0, 1, 0));
  EXPECT_THAT(keys.rsaPresetLengths, ElementsAre(1u, 0u));  // the export's probe is preset to 1
}

TEST_F(RsaTest, ThePluginRunsEachOnKeyMethodTwice) {
  keys.ClearTrace();
  Plugin(npapi::MethodId::ZCOMRSASign, "abc");
  EXPECT_EQ(keys.TraceOf("ZSConnectDev").size(), 2u);
  EXPECT_EQ(keys.TraceOf("ZSRSASign").size(), 4u);  // probe and fill in each pass
  keys.ClearTrace();
  ops::RsaSign(0, "c1", 1, "abc");
  EXPECT_EQ(keys.TraceOf("ZSConnectDev").size(), 1u);
}

TEST_F(RsaTest, TheGateComesFirst) {
  keys.cachedPins.clear();
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"generate", [] { return ops::GenerateRsaKey(0, "c2", 2).value; }},
      {"encrypt", [] { return static_cast<int32_t>(ops::RsaEncrypt(0, "c1", 1, "a").status); }},
      {"sign", [this] { return std::stoi(Plugin(npapi::MethodId::ZCOMRSASign, "a")); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), static_cast<int32_t>(kStatusPinDialogCancelled)) << c.what;
  EXPECT_EQ(machine.pinDialogsShown, 3);  // the plug-in's first pass ends on the refusal
  EXPECT_THAT(keys.TraceOf("ZSGenRSAEx"), IsEmpty());
  EXPECT_THAT(keys.TraceOf("ZSRSASign"), IsEmpty());
  // The export needs no PIN.
  EXPECT_TRUE(ops::ExportRsaPublicKey(0, "c1", 1).ok);
}

TEST_F(RsaTest, GeneratedPairIsUsable) {
  EXPECT_TRUE(ops::GenerateRsaKey(0, "c2", 2).ok);
  EXPECT_TRUE(ops::RsaSign(0, "c2", 2, "x").ok);
  EXPECT_EQ(ops::GenerateRsaKey(0, nullptr, 2).value, static_cast<int32_t>(kStatusInvalidArgument));
}

TEST_F(RsaTest, FailuresAndRefusals) {
  struct Case {
    const char* what;
    ops::TextOutcome outcome;
    ZSTATUS status;
  } cases[] = {
      {"no pair", ops::RsaSign(0, "c9", 1, "a"), kFakeStatusNotFound},
      {"not a cipher text", ops::RsaDecrypt(0, "c1", 1, "bm9uZQ=="), kFakeStatusBadArgument},
      {"cipher past 2048 bytes",
       ops::RsaDecrypt(0, "c1", 1, Base64Of(std::string(2049, 'x')).c_str()),
       kStatusInvalidArgument},
      {"signature past 4096 bytes",
       ops::RsaVerifySoft(FrontEnd::kActiveX, Base64Of(std::string(4097, 'x')).c_str(), "UEs="),
       kStatusInvalidArgument},
      {"plug-in key past 1024 bytes",
       ops::RsaEncryptSoft(FrontEnd::kPlugin, "a", Base64Of(std::string(1025, 'x')).c_str()), kStatusInvalidArgument},
      {"not a public key", ops::RsaEncryptSoft(FrontEnd::kActiveX, "a", "bm9uZQ=="), kStatusInvalidArgument},
      {"unknown digest", ops::HashText("a", 1), kFakeStatusBadArgument},
      {"no key", ops::RsaSign(7, "c1", 1, "a"), kStatusNoKeyAtIndex},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.kind, ops::TextOutcome::Kind::kStatus) << c.what;
    EXPECT_EQ(c.outcome.status, c.status) << c.what;
  }
  // Missing texts give no result and reach nothing.
  keys.ClearTrace();
  for (const ops::TextOutcome& none :
       {ops::RsaSign(0, nullptr, 1, "a"), ops::RsaVerify(0, "c1", 1, nullptr),
        ops::RsaEncryptSoft(FrontEnd::kActiveX, "a", nullptr), ops::HashText(nullptr, kHash)}) {
    EXPECT_EQ(none.kind, ops::TextOutcome::Kind::kNone);
    EXPECT_FALSE(none.ok);
  }
  EXPECT_THAT(keys.Trace(), IsEmpty());
}

TEST_F(RsaTest, DigestsAreUppercaseHex) {
  ops::TextOutcome digest = ops::HashText("abc", kHash);
  ASSERT_TRUE(digest.ok);
  EXPECT_EQ(digest.text, "6163650000000000000000000000000000000000");
  EXPECT_EQ(ops::HashText("", kHash).text, std::string(40, '0'));
  // A digest longer than its 64-byte buffer is refused, never written past.
  keys.ReportLength("ZSHashData", 65);
  EXPECT_EQ(ops::HashText("abc", kHash).status, kStatusInvalidArgument);
}

}  // namespace
