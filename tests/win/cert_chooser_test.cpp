// The certificate chooser as the user meets it: certificates of the fixtures
// put into the user's "MY" store with a key-provider property, the chooser
// shown through the platform's chooser seam and answered from another process
// by dialog-answer.exe, which reports what the list showed. The test's
// certificates are taken out of the store again. Needs a display
// (scripts/test.sh starts one).
#include <windows.h>
#include <wincrypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../dialog-answer/escaped_text.h"
#include "ops/cert_store.h"
#include "platform/cert_chooser.h"
#include "support/background_process.h"
#include "ui/cert_chooser_dlg.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr wchar_t kCsp[] = L"Morvane Cryptographic Service Provider 41307";
constexpr wchar_t kOtherCsp[] = L"Microsoft Enhanced Cryptographic Provider v1.0";
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

bool HaveDisplay() { return GetEnvironmentVariableA("DISPLAY", nullptr, 0) > 0; }

std::vector<BYTE> ReadFixture(const char* name) {
  std::ifstream file(std::string(TARVEL_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::wstring Wide(const std::string& ansi) {
  if (ansi.empty()) return L"";
  int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
  return wide;
}

std::string SubjectText(PCCERT_CONTEXT context) {
  char text[1024] = {};
  CertNameToStrA(X509_ASN_ENCODING, &context->pCertInfo->Subject, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG,
                 text, sizeof(text));
  return text;
}

std::wstring IssuerName(PCCERT_CONTEXT context, DWORD type) {
  wchar_t text[512] = {};
  CertGetNameStringW(context, type, CERT_NAME_ISSUER_FLAG, nullptr, text, 512);
  return text;
}

// The issuer as the platform names it when asked by attribute type with no
// attribute, or, where it gives nothing that way (Wine 8 for an issuer
// without an e-mail address), the issuer's display name.
std::wstring IssuerShown(PCCERT_CONTEXT context) {
  std::wstring byType = IssuerName(context, CERT_NAME_ATTR_TYPE);
  return byType.empty() ? IssuerName(context, CERT_NAME_SIMPLE_DISPLAY_TYPE) : byType;
}

std::wstring DateOf(const FILETIME& time) {
  SYSTEMTIME system = {};
  FileTimeToSystemTime(&time, &system);
  wchar_t text[16] = {};
  swprintf(text, 16, L"%4d-%02d-%02d", system.wYear, system.wMonth, system.wDay);
  return text;
}

// A certificate of the fixtures as the test puts it into the store.
struct Placed {
  const char* fixture;  // a file of tests/fixtures, or the name of der
  const wchar_t* provider;
  DWORD keySpec;
  std::vector<BYTE> der = {};  // a certificate made by the test
};

// A self-signed certificate of that subject (X.500 text) over a new key that
// lives only as long as this call.
std::vector<BYTE> SelfSigned(const wchar_t* subject) {
  std::vector<BYTE> der;
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return der;
  HCRYPTKEY key = 0;
  BYTE name[256] = {};
  DWORD nameSize = sizeof(name);
  if (CryptGenKey(provider, AT_SIGNATURE, 1024u << 16, &key) &&
      CertStrToNameW(X509_ASN_ENCODING, subject, CERT_X500_NAME_STR, nullptr, name, &nameSize, nullptr)) {
    CERT_NAME_BLOB blob = {nameSize, name};
    PCCERT_CONTEXT made = CertCreateSelfSignCertificate(provider, &blob, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (made != nullptr) {
      der.assign(made->pbCertEncoded, made->pbCertEncoded + made->cbCertEncoded);
      CertFreeCertificateContext(made);
    }
  }
  if (key != 0) CryptDestroyKey(key);
  CryptReleaseContext(provider, 0);
  return der;
}

// What a row of the chooser should show for one fixture.
struct ExpectedRow {
  const char* fixture;
  std::wstring type, holder;
  std::string subject;  // the subject text as the platform produces it
};

// Holders of the fixtures (tests/fixtures/*.txt).
const wchar_t kZhangSan[] = L"Zhang San";
const wchar_t kChineseZhangSan[] = L"\u5f20\u4e09";
const wchar_t kLiSi[] = L"Li Si";
const wchar_t kSignatureType[] = L"\u7b7e\u540d\u8bc1\u4e66";
const wchar_t kExchangeType[] = L"\u52a0\u5bc6\u8bc1\u4e66";

// The dialog's own message boxes (top-level dialog windows with an owner)
// made while it runs on this thread.
class MessageBoxWatch {
 public:
  MessageBoxWatch() {
    count_ = 0;
    hook_ = SetWindowsHookExW(WH_CBT, &CbtProc, nullptr, GetCurrentThreadId());
  }
  ~MessageBoxWatch() { UnhookWindowsHookEx(hook_); }
  int count() const { return count_; }

 private:
  static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      bool dialogClass = IS_INTRESOURCE(create->lpszClass)
                             ? LOWORD(reinterpret_cast<ULONG_PTR>(create->lpszClass)) == 32770
                             : lstrcmpW(create->lpszClass, L"#32770") == 0;
      if (dialogClass && create->hwndParent != nullptr && (create->style & WS_CHILD) == 0) count_++;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline std::atomic<int> count_{0};
  HHOOK hook_ = nullptr;
};

struct ChooserRun {
  bool confirmed = false;
  std::string subject;
  int messageBoxes = 0;
  ProcessResult answer;
};

// Ends what is left of the chooser and its message boxes in this process:
// the test goes on when an answer went wrong.
void CloseLeftWindows() {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"#32770", nullptr)) != nullptr;) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId()) PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
}

// Shows the chooser through the platform's seam while dialog-answer.exe
// answers it.
// CERT_CHOOSER_TEST_SETTLE_MS holds the dialog open that long before it is
// answered (for a look at it).
ChooserRun ShowAnswered(const std::wstring& actions) {
  wchar_t settle[16] = L"300";
  GetEnvironmentVariableW(L"CERT_CHOOSER_TEST_SETTLE_MS", settle, 16);
  BackgroundProcess answerer(L"\"" + ProgramDirectory() + L"\\dialog-answer.exe\" " + actions +
                             L" --caption Dialog --settle " + settle);
  EXPECT_TRUE(answerer.started());
  ChooserRun run;
  std::atomic<bool> shown{true};
  std::thread rescue([&] {
    run.answer = answerer.Finish();
    while (shown) {
      CloseLeftWindows();
      Sleep(200);
    }
  });
  {
    MessageBoxWatch watch;
    platform::ChooserList list;
    list.storeOpened = ops::CollectChooserRows(list.rows);
    run.confirmed = platform::ShowCertChooser(list, run.subject);
    run.messageBoxes = watch.count();
  }
  shown = false;
  rescue.join();
  std::string& out = run.answer.output;
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return run;
}

const char* const kFixtures[] = {"ascii.der", "chinese.der", "v1.der", "long.der"};

class CertChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    // Whatever an earlier run left of these certificates goes first.
    for (const char* fixture : kFixtures) placed_.push_back(ReadFixture(fixture));
    RemovePlaced();
  }
  void TearDown() override { RemovePlaced(); }

  // Puts the fixtures into "MY", each with a key-provider property.
  void Place(const std::vector<Placed>& certificates) {
    HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
    ASSERT_NE(store, nullptr);
    for (const Placed& certificate : certificates) {
      std::vector<BYTE> der = certificate.der.empty() ? ReadFixture(certificate.fixture) : certificate.der;
      ASSERT_FALSE(der.empty()) << certificate.fixture;
      PCCERT_CONTEXT added = nullptr;
      ASSERT_TRUE(CertAddEncodedCertificateToStore(store, kEncoding, der.data(), static_cast<DWORD>(der.size()),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, &added));
      std::wstring container = L"chooser-" + std::wstring(certificate.fixture, certificate.fixture +
                                                                                  strlen(certificate.fixture));
      std::wstring provider = certificate.provider;
      CRYPT_KEY_PROV_INFO info = {};
      info.pwszContainerName = container.data();
      info.pwszProvName = provider.data();
      info.dwProvType = PROV_RSA_FULL;
      info.dwKeySpec = certificate.keySpec;
      ASSERT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
      CertFreeCertificateContext(added);
      placed_.push_back(der);
    }
    CertCloseStore(store, 0);
  }

  // Wine does not write the removal of a certificate from the system store
  // back: its registry entry (under its SHA-1 thumbprint) goes as well.
  void RemovePlaced() {
    for (const std::vector<BYTE>& der : placed_) {
      BYTE hash[20] = {};
      DWORD size = sizeof(hash);
      if (!CryptHashCertificate(0, CALG_SHA1, 0, der.data(), static_cast<DWORD>(der.size()), hash, &size)) continue;
      wchar_t key[128] = L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates\\";
      for (DWORD i = 0; i < size; ++i) swprintf(key + wcslen(key), 4, L"%02X", hash[i]);
      RegDeleteTreeW(HKEY_CURRENT_USER, key);
    }
    HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
    std::vector<PCCERT_CONTEXT> mine;
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr)
      if (IsPlaced(context)) mine.push_back(CertDuplicateCertificateContext(context));
    for (PCCERT_CONTEXT certificate : mine) CertDeleteCertificateFromStore(certificate);
    CertCloseStore(store, 0);
    EXPECT_TRUE(mine.empty()) << "certificates of the test still in the store";
    placed_.clear();
  }

  bool IsPlaced(PCCERT_CONTEXT context) const {
    for (const std::vector<BYTE>& der : placed_)
      if (der.size() == context->cbCertEncoded && std::equal(der.begin(), der.end(), context->pbCertEncoded))
        return true;
    return false;
  }

  // Where each of these certificates stands in the store's order.
  std::vector<size_t> StorePositions(const std::vector<std::vector<BYTE>>& certificates) {
    std::vector<size_t> positions(certificates.size(), SIZE_MAX);
    HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
    PCCERT_CONTEXT context = nullptr;
    size_t position = 0;
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
      for (size_t i = 0; i < certificates.size(); ++i)
        if (certificates[i].size() == context->cbCertEncoded &&
            std::equal(certificates[i].begin(), certificates[i].end(), context->pbCertEncoded))
          positions[i] = position;
      ++position;
    }
    CertCloseStore(store, 0);
    return positions;
  }

  // The placed certificates of the chooser's CSP in the store's order, with
  // what their rows should show.
  std::vector<ExpectedRow> RowsInStoreOrder(const std::vector<ExpectedRow>& rows) {
    std::vector<ExpectedRow> ordered;
    HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
      for (const ExpectedRow& row : rows) {
        std::vector<BYTE> der = ReadFixture(row.fixture);
        if (der.size() == context->cbCertEncoded && std::equal(der.begin(), der.end(), context->pbCertEncoded)) {
          ExpectedRow found = row;
          found.subject = SubjectText(context);
          ordered.push_back(found);
        }
      }
    }
    CertCloseStore(store, 0);
    return ordered;
  }

  // The answerer's line for a row: all six columns.
  static std::string RowLine(size_t index, const ExpectedRow& row) {
    std::vector<BYTE> der = ReadFixture(row.fixture);
    PCCERT_CONTEXT context = CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size()));
    // The holder as the platform gives it in the ANSI code page; in code
    // page 936 that is the Chinese name itself.
    char holderText[512] = {};
    CertGetNameStringA(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, holderText, sizeof(holderText));
    std::wstring holder = Wide(holderText);
    if (GetACP() == 936 || row.holder.find_first_not_of(L" abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                               std::wstring::npos)
      EXPECT_EQ(holder, row.holder) << row.fixture;
    std::wstring issuer = IssuerShown(context);
    EXPECT_FALSE(issuer.empty()) << row.fixture;
    std::string line = "row " + std::to_string(index) + " \"" + Escaped(row.type) + "\" \"" + Escaped(holder) +
                       "\" \"" + Escaped(issuer) + "\" \"" + Escaped(DateOf(context->pCertInfo->NotBefore)) +
                       "\" \"" + Escaped(DateOf(context->pCertInfo->NotAfter)) + "\" \"" +
                       Escaped(Wide(row.subject)) + "\"\n";
    CertFreeCertificateContext(context);
    return line;
  }

  std::vector<std::vector<BYTE>> placed_;
};

// Three certificates of the CSP and one of another provider.
class ThreeCertificates : public CertChooserTest {
 protected:
  void SetUp() override {
    CertChooserTest::SetUp();
    if (IsSkipped()) return;
    Place({{"ascii.der", kCsp, AT_SIGNATURE},
           {"chinese.der", kCsp, AT_KEYEXCHANGE},
           {"v1.der", kCsp, AT_SIGNATURE},
           {"long.der", kOtherCsp, AT_SIGNATURE}});
    rows_ = RowsInStoreOrder({{"ascii.der", kSignatureType, kZhangSan, ""},
                              {"chinese.der", kExchangeType, kChineseZhangSan, ""},
                              {"v1.der", kSignatureType, kLiSi, ""}});
    ASSERT_EQ(rows_.size(), 3u);
  }
  std::vector<ExpectedRow> rows_;
};

TEST_F(ThreeCertificates, ListsTheCspCertificatesInStoreOrder) {
  ChooserRun run = ShowAnswered(L"cancel");
  EXPECT_FALSE(run.confirmed);
  const std::string& out = run.answer.output;
  EXPECT_THAT(out, HasSubstr("caption \"Dialog\"\n"));
  EXPECT_THAT(out, HasSubstr("control 1 Button \"OK\"\n"));
  EXPECT_THAT(out, HasSubstr("control 2 Button \"Cancel\"\n"));
  EXPECT_THAT(out, HasSubstr("list 203 exstyle 0x21 rows 3 columns 6\n"));
  EXPECT_THAT(out, HasSubstr("column 0 width 80 \"\\u8bc1\\u4e66\\u7c7b\\u578b\"\n"));
  EXPECT_THAT(out, HasSubstr("column 1 width 200 \"\\u8bc1\\u4e66\\u6301\\u6709\\u4eba\"\n"));
  EXPECT_THAT(out, HasSubstr("column 2 width 100 \"\\u9881\\u53d1\\u673a\\u6784\"\n"));
  EXPECT_THAT(out, HasSubstr("column 3 width 80 \"\\u8d77\\u59cb\\u65f6\\u95f4\"\n"));
  EXPECT_THAT(out, HasSubstr("column 4 width 80 \"\\u7ed3\\u675f\\u65f6\\u95f4\"\n"));
  EXPECT_THAT(out, HasSubstr("column 5 width 0 \"DN\\u503c\"\n"));
  for (size_t i = 0; i < rows_.size(); ++i) EXPECT_THAT(out, HasSubstr(RowLine(i, rows_[i])));
  EXPECT_THAT(out, Not(HasSubstr("row 3 ")));  // the other provider's certificate is not listed
  EXPECT_THAT(out, HasSubstr("focus 203\n"));
  EXPECT_EQ(run.messageBoxes, 0);
}

struct AnswerCase {
  const char* name;
  const wchar_t* actions;  // {text} stands for the (hidden) subject text of the second row
  bool confirmed;
  int row;           // the row whose subject comes back, -1 for none
  bool messageBox;   // "nothing chosen" was shown
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ChooserAnswers : public ThreeCertificates, public ::testing::WithParamInterface<AnswerCase> {};

std::wstring WithText(std::wstring actions, const std::wstring& text) {
  size_t at = actions.find(L"{text}");
  if (at == std::wstring::npos) return actions;
  std::string escaped = Escaped(text);
  return actions.replace(at, 6, L"\"" + std::wstring(escaped.begin(), escaped.end()) + L"\"");
}

TEST_P(ChooserAnswers, EndAsTheUserAnswered) {
  const AnswerCase& c = GetParam();
  ChooserRun run = ShowAnswered(WithText(c.actions, Wide(rows_[1].subject)));
  EXPECT_EQ(run.answer.exitCode, 0u) << run.answer.output;
  EXPECT_THAT(run.answer.output, HasSubstr("closed yes"));
  EXPECT_EQ(run.confirmed, c.confirmed);
  EXPECT_EQ(run.subject, c.row < 0 ? std::string() : rows_[static_cast<size_t>(c.row)].subject);
  EXPECT_EQ(run.messageBoxes, c.messageBox ? 1 : 0);
  if (c.messageBox) {
    EXPECT_THAT(run.answer.output,
                HasSubstr("message caption \"\\u63d0\\u793a\" text \"\\u60a8\\u672a\\u9009\\u4e2d\\u4efb\\u4f55"
                          "\\u8bc1\\u4e66\"\ndialog open yes\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserAnswers,
    ::testing::Values(AnswerCase{"SecondRowByIndexThenOk", L"row 1 ok", true, 1, false},
                      AnswerCase{"SecondRowByTextThenOk", L"row-text {text} ok", true, 1, false},
                      AnswerCase{"ThirdRowThenEnter", L"row 2 enter", true, 2, false},
                      AnswerCase{"DoubleClickOnARow", L"double 1", true, 1, false},
                      AnswerCase{"OkWithNothingChosenStaysOpen", L"ok message cancel", false, -1, true},
                      AnswerCase{"OkWithNothingChosenThenARow", L"ok message row 0 ok", true, 0, true},
                      AnswerCase{"CancelAfterARow", L"row 1 cancel", false, -1, false},
                      AnswerCase{"EscapeAfterARow", L"row 1 escape", false, -1, false},
                      AnswerCase{"CloseBox", L"row 1 close", false, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreeCertificates, ClickedRowIsTheSelectionMark) {
  ChooserRun run = ShowAnswered(L"row 2 row 0 cancel");
  EXPECT_THAT(run.answer.output, HasSubstr("clicked 2 selected 2 mark 2\n"));
  EXPECT_THAT(run.answer.output, HasSubstr("clicked 0 selected 0 mark 0\n"));
  EXPECT_FALSE(run.confirmed);
}

TEST_F(CertChooserTest, NoCspCertificateDisablesOk) {
  Place({{"long.der", kOtherCsp, AT_SIGNATURE}});
  // A press on the disabled OK does nothing: only Cancel ends the dialog.
  ChooserRun run = ShowAnswered(L"ok cancel");
  EXPECT_EQ(run.answer.exitCode, 0u) << run.answer.output;
  EXPECT_THAT(run.answer.output, HasSubstr("control 1 Button \"OK\" disabled\n"));
  EXPECT_THAT(run.answer.output, HasSubstr("list 203 exstyle 0x21 rows 0 columns 6\n"));
  EXPECT_THAT(run.answer.output, HasSubstr("focus 2\n"));
  EXPECT_FALSE(run.confirmed);
  EXPECT_EQ(run.subject, "");
  EXPECT_EQ(run.messageBoxes, 0);
}

// A subject text longer than a row holds would name no certificate once
// cut: that certificate gets no row, the others do.
TEST_F(CertChooserTest, SubjectTooLongForARowIsNotOffered) {
  // In GBK its subject text is over 400 bytes; a single-byte code page
  // writes each Chinese character as one "?", and it fits.
  if (GetACP() != 936) GTEST_SKIP() << "needs code page 936";
  Place({{"long.der", kCsp, AT_SIGNATURE}, {"ascii.der", kCsp, AT_KEYEXCHANGE}});
  std::vector<ExpectedRow> rows = RowsInStoreOrder({{"ascii.der", kExchangeType, kZhangSan, ""}});
  ASSERT_EQ(rows.size(), 1u);
  ChooserRun run = ShowAnswered(L"double 0");
  EXPECT_THAT(run.answer.output, HasSubstr("rows 1 columns 6\n"));
  EXPECT_THAT(run.answer.output, HasSubstr(RowLine(0, rows[0])));
  EXPECT_TRUE(run.confirmed);
  EXPECT_EQ(run.subject, rows[0].subject);
}

// A key that is neither a signature nor an exchange key has no type: no row.
TEST_F(CertChooserTest, OtherKeySpecificationGetsNoRow) {
  Place({{"ascii.der", kCsp, 3}, {"v1.der", kCsp, AT_SIGNATURE}});
  ChooserRun run = ShowAnswered(L"cancel");
  EXPECT_THAT(run.answer.output, HasSubstr("rows 1 columns 6\n"));
  EXPECT_THAT(run.answer.output, HasSubstr("row 0 \"" + Escaped(kSignatureType) + "\" \"Li Si\""));
}

// The issuer asked for by attribute type with no attribute gives nothing on
// Wine for an issuer without an e-mail address: the row shows the issuer's
// name all the same, and the list goes on.
TEST_F(CertChooserTest, IssuerWithoutAnAttributeTextShowsItsName) {
  std::vector<BYTE> wangWu = SelfSigned(L"CN=Wang Wu, O=Tarvel Test, C=CN");
  ASSERT_FALSE(wangWu.empty());
  Place({{"wang-wu", kCsp, AT_SIGNATURE, wangWu}, {"v1.der", kCsp, AT_SIGNATURE}});
  PCCERT_CONTEXT context = CertCreateCertificateContext(kEncoding, wangWu.data(), static_cast<DWORD>(wangWu.size()));
  ASSERT_NE(context, nullptr);
  std::wstring byType = IssuerName(context, CERT_NAME_ATTR_TYPE);
  CertFreeCertificateContext(context);
  ChooserRun run = ShowAnswered(L"cancel");
  EXPECT_THAT(run.answer.output, HasSubstr("rows 2 columns 6\n"));
  EXPECT_THAT(run.answer.output, HasSubstr(" \"Wang Wu\" \"" + (byType.empty() ? "Wang Wu" : Escaped(byType)) + "\" "));
  EXPECT_THAT(run.answer.output, HasSubstr(" \"Li Si\" \"zhang.san@example.com\" "));
}

// A certificate whose subject text comes out empty ends the list there: the
// rows before it in the store's order stay.
TEST_F(CertChooserTest, EmptySubjectEndsTheList) {
  std::vector<BYTE> nameless = SelfSigned(L"");
  ASSERT_FALSE(nameless.empty());
  Place({{"ascii.der", kCsp, AT_SIGNATURE}, {"nameless", kCsp, AT_SIGNATURE, nameless}, {"v1.der", kCsp, AT_SIGNATURE}});
  std::vector<size_t> at = StorePositions({ReadFixture("ascii.der"), nameless, ReadFixture("v1.der")});
  int before = (at[0] < at[1] ? 1 : 0) + (at[2] < at[1] ? 1 : 0);
  ChooserRun run = ShowAnswered(L"cancel");
  EXPECT_THAT(run.answer.output, HasSubstr("rows " + std::to_string(before) + " columns 6\n"));
  EXPECT_EQ(run.answer.output.find("\"Zhang San\"") != std::string::npos, at[0] < at[1]);
  EXPECT_EQ(run.answer.output.find("\"Li Si\"") != std::string::npos, at[2] < at[1]);
}

// Texts shown in a row are cut after the last whole character that fits
// 255 bytes of the ANSI code page.
TEST(CertChooserRowText, CutAtACharacterBoundary) {
  EXPECT_EQ(FitRowText(std::string(255, 'a')), std::wstring(255, L'a'));
  EXPECT_EQ(FitRowText(std::string(300, 'a')), std::wstring(255, L'a'));
  EXPECT_EQ(FitRowText(""), L"");
  if (GetACP() != 936) GTEST_SKIP() << "the double-byte cases need code page 936";
  const std::string ce = "\xb2\xe2";  // U+6D4B in GBK
  std::string fits = "a";
  for (int i = 0; i < 127; ++i) fits += ce;  // 255 bytes
  EXPECT_EQ(FitRowText(fits), L"a" + std::wstring(127, L'\u6d4b'));
  std::string over;
  for (int i = 0; i < 128; ++i) over += ce;  // 256 bytes: the last character does not fit
  EXPECT_EQ(FitRowText(over), std::wstring(127, L'\u6d4b'));
}

}  // namespace
