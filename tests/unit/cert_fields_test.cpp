// Certificate fields: Base64 text to the library's CertInfo record to text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base64_text.h"
#include "fake_key_table.h"
#include "ops/cert_fields.h"

using ::testing::ElementsAre;

namespace {

// Feeds Base64 text of a made-up certificate to the field methods and checks the text or status
// that comes back. The fake key table supplies the parser and records its calls, so the tests can
// also check the length it was given and that no readers were listed. The issuer value contains
// "=" itself and must come back whole.
constexpr char kCert[] =
    "cert:V=3;C=CN;OU=Unit;O=Org;CN=Zhang San;L=Beijing;S=BJ;STime=2024-01-02 03:04:05;ETime=2034-01-02 03:04:05;"
    "Issuer=CN=Root;E=zs@example.cn";

class CertFieldsTest : public KeyTableTest {};

TEST_F(CertFieldsTest, EachMethodGivesItsField) {
  const std::string text = Base64Of(kCert);
  struct Case {
    ops::TextOutcome (*method)(const char*);
    const char* field;
  } cases[] = {
      {ops::GetCertCN, "Zhang San"},         {ops::GetCertVersion, "3"},
      {ops::GetCertValidFrom, "2024-01-02 03:04:05"}, {ops::GetCertValidTo, "2034-01-02 03:04:05"},
      {ops::GetCertIssuer, "CN=Root"},       {ops::GetCertEmail, "zs@example.cn"},
      {ops::GetCertOU, "Unit"},              {ops::GetCertO, "Org"},
      {ops::GetCertL, "Beijing"},            {ops::GetCertS, "BJ"},
      {ops::GetCertC, "CN"},
  };
  for (const Case& c : cases) {
    ops::TextOutcome outcome = c.method(text.c_str());
    EXPECT_TRUE(outcome.ok) << c.field;
    EXPECT_EQ(outcome.text, c.field);
  }
  // No key is looked at.
  EXPECT_THAT(keys.TraceOf("ZSListReaders"), ::testing::IsEmpty());
}

TEST_F(CertFieldsTest, EmptyFieldsAndFailures) {
  ops::TextOutcome noOu = ops::GetCertOU(Base64Of("cert:CN=x").c_str());
  EXPECT_TRUE(noOu.ok);
  EXPECT_EQ(noOu.text, "");
  // The texts passed here must give the bad-argument status, unlike a readable certificate that
  // merely lacks a field, which succeeds with empty text.
  for (const char* text : {"", "!!!", "bm90IGEgY2VydA=="}) {
    ops::TextOutcome failed = ops::GetCertCN(text);
    EXPECT_FALSE(failed.ok) << text;
    EXPECT_EQ(failed.kind, ops::TextOutcome::Kind::kStatus);
    EXPECT_EQ(failed.status, kFakeStatusBadArgument);
  }
  EXPECT_EQ(ops::GetCertCN(nullptr).status, kFakeStatusBadArgument);
}

TEST_F(CertFieldsTest, LineBreaksAreSkippedAndLongCertificatesAreCut) {
  std::string text = Base64Of(kCert);
  // The step is 66 because each line is 64 characters plus the two just inserted.
  for (size_t at = 64; at < text.size(); at += 66) text.insert(at, "\r\n");
  EXPECT_EQ(ops::GetCertCN(text.c_str()).text, "Zhang San");
  // A text past the 4096-byte buffer hands the parser its first 4096 bytes.
  ops::GetCertCN(Base64Of(std::string(kCert) + ";" + std::string(5000, 'x')).c_str());
  // The line breaks do not count in the first length; the second shows that the excess is cut off
  // and not refused.
  EXPECT_THAT(keys.parsedLengths, ElementsAre(static_cast<uint32_t>(sizeof(kCert) - 1), 4096u));
}

}  // namespace
