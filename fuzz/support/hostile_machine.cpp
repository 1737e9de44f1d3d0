/*
 * Builds the fake machine a fuzz run works against and checks what each run leaves behind.
 * SetUpHostileMachine clears the shared fakes, then draws readers, keys, files, a drive,
 * certificates and faulty library answers from the fuzz input. SetUpHostileStore runs second,
 * because it builds on those readers and certificates, adding drives, CSP containers, failures and
 * a remembered subject. PluginPage then loads the plug-in and carries calls to its scriptable
 * object, while the Require functions stop the process at the first broken rule. The fakes are
 * process-wide singletons, and the order of draws decides what a saved input means, so a draw
 * added in the middle shifts everything after it.
 */
#include "hostile_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fake_system_store.h"
#include "fake_key_drive.h"
#include "fake_skf_library.h"
#include "fake_ssl_cache.h"
#include "ops/cert_store.h"
#include "ops/key_clock.h"
#include "ops/selected_subject.h"
#include "platform/cert_chooser.h"
#include "platform/skf_loader.h"
#include "token/records.h"
#include "token/skf_api.h"
#include "token/token_api.h"

namespace fuzzing {
namespace {

// Borrowed, not owned: SetUpHostileMachine points it at the caller's provider and PluginPage's
// destructor clears it. The fillers and the chooser have fixed signatures with no room for a
// provider, hence the global. While it is null the fillers write 'A' and the chooser cancels.
FuzzedDataProvider* gInput = nullptr;  // the input of the run, for the hostile record fillers

// Record fillers that write every byte of the record, terminators none.
void FillWithoutTerminator(void* record, size_t size) {
  uint8_t fill = gInput != nullptr ? gInput->ConsumeIntegral<uint8_t>() : 'A';
  // A zero byte would end the text at once, so a drawn 0 becomes 'A' and the record holds no NUL
  // anywhere.
  if (fill == 0) fill = 'A';
  std::memset(record, fill, size);
}

// Ignores the certificate bytes it is given and reports success, so the caller meets text fields
// that run to the very end of the record.
ZSTATUS HostileCertInfo(const uint8_t*, uint32_t, CertInfo* info) {
  FakeKeyTable::Get().Enter("ZSGetCertInfo", "");
  if (info != nullptr) FillWithoutTerminator(info, sizeof(*info));
  return 0;
}

ZSTATUS HostileCachedPin(CachedPinRecord* record, uint32_t size) {
  FakeKeyTable::Get().Enter("ZSReadCachedPin", "");
  // A size other than the record's own writes nothing, yet the call still answers 0, so the caller
  // sees success with its record untouched.
  if (record != nullptr && size == sizeof(*record)) FillWithoutTerminator(record, sizeof(*record));
  return 0;
}

// Indexed by the container counter in SetUpHostileMachine, which stays below 4. Widening that
// range needs more names here, or the index runs past the array.
const char* const kContainerNames[] = {"c1", "Container 2", "", "\xE4\xB8\xAD\xE6\x96\x87"};

// The chooser's answer, drawn from the input when it is shown.
bool HostileChooser(const platform::ChooserList& list, std::string& subject) {
  // Cancelling leaves the subject as the caller passed it, and the rows are then not checked.
  if (gInput == nullptr || gInput->ConsumeBool()) return false;  // cancelled
  const std::vector<platform::ChooserRow>& rows = list.rows;
  for (const platform::ChooserRow& row : rows) {
    Require(list.storeOpened, "chooser rows from a store that did not open");
    Require(!row.subject.empty() && row.subject.size() <= ops::kMaxSubjectText, "chooser row subject length");
    Require(row.keySpec == platform::kExchangeKey || row.keySpec == platform::kSignatureKey, "chooser row type");
    Require(!row.holder.empty(), "chooser row without a holder");
  }
  // The answer need not be one of the rows: it may also be a short hostile text, possibly empty,
  // or a run of 1000 to 1100 letters that tests the limit on the remembered subject.
  if (!rows.empty() && gInput->ConsumeBool())
    subject = rows[gInput->ConsumeIntegralInRange<size_t>(0, rows.size() - 1)].subject;
  else
    subject = gInput->ConsumeBool() ? HostileText(*gInput, 40) : std::string(gInput->ConsumeIntegralInRange(1000, 1100), 'S');
  return true;
}

// Each field takes the full 16-bit range, so month 0 or hour 65535 can occur; callers must not
// expect a real calendar date.
platform::CalendarTime HostileTime(FuzzedDataProvider& in) {
  platform::CalendarTime time;
  uint16_t* fields[] = {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second};
  for (uint16_t* field : fields) *field = in.ConsumeIntegral<uint16_t>();
  return time;
}

}  // namespace

// Meant for moments when no operation is under way, since a handle in rightful use would count as
// a leak. The first failed check aborts, so later leaks of the same run go unreported.
void RequireNothingOpen() {
  Require(FakeKeyTable::Get().OpenSessions() == 0, "session left open");
  Require(FakeSkfLibrary::Get().OpenHandles() == 0, "SKF handle left open");
  Require(FakeSystemStore::Get().AllClosed(), "certificate store handle left open");
  Require(FakeKeyDrive::Get().OpenDevices() == 0, "drive left open");
}

// Aborting lets the fuzzer record the input as a crash. The trace is cut to its last 40 entries:
// with 55 entries, printing starts at index 15.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "finding: %s\n", what);
  const std::vector<std::string> trace = FakeKeyTable::Get().Trace();
  for (size_t i = trace.size() > 40 ? trace.size() - 40 : 0; i < trace.size(); ++i)
    std::fprintf(stderr, "  %s\n", trace[i].c_str());
  std::abort();
}

// Zero is among the answers, so a call set to fail may still carry the success code. A caller that
// needs a true failure has to force a nonzero value, as SetUpHostileStore does for the store's
// entries.
uint32_t HostileStatus(FuzzedDataProvider& in) {
  static const uint32_t known[] = {0,          1,          kStatusLibraryUnavailable, kStatusBadKeyIndex,
                                   kStatusNoKeyAtIndex, kStatusInvalidArgument, kFakeStatusBufferTooSmall,
                                   kFakeStatusWrongPin, kFakeStatusPinLocked, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu};
  if (in.ConsumeBool()) return in.PickValueInArray(known);
  return in.ConsumeIntegral<uint32_t>();
}

// Three draws in four come from the table of boundary values, the rest from the full range.
// Results reach 0xFFFFFFFF, so code that allocates by this length must cap it first, as the key
// files below do.
uint32_t HostileLength(FuzzedDataProvider& in) {
  static const uint32_t around[] = {0,   1,   2,    15,   16,    63,    64,     65,         199,        200,
                                    255, 256, 640,  641,  3069,  4096,  5120,   65535,      65536,      0x7FFFFFFFu,
                                    0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 1u << 20};
  if (in.ConsumeIntegralInRange(0, 3) != 0) return in.PickValueInArray(around);
  return in.ConsumeIntegral<uint32_t>();
}

// The text may be empty and may hold NULs, so its size() can exceed what a reader of c_str() sees.
// It also ends early when the input runs out.
std::string HostileText(FuzzedDataProvider& in, size_t max) { return in.ConsumeRandomLengthString(max); }

// Must run before SetUpHostileStore, whose drives and certificates the resets here would wipe. The
// provider has to stay alive as long as the fakes may be called, because its address is kept in
// gInput.
void SetUpHostileMachine(FuzzedDataProvider& in) {
  gInput = &in;
  // All runs share one process, so state left by an earlier input would make a finding impossible
  // to replay from its own input alone.
  ResetTokenApiForTest();
  ResetSkfApiForTest();
  FakeSystemStore::Get().Reset();
  FakeKeyDrive::Get().Reset();
  FakePlatform& machine = FakePlatform::Get();
  machine.Reset();
  machine.pinDialogConfirms = in.ConsumeBool();
  machine.pinDialogPin = in.ConsumeBool() ? "11111111" : HostileText(in, 40);
  FakeKeyTable& keys = FakeKeyTable::Get();
  keys.Reset();
  keys.Install();
  FakeSkfLibrary& skf = FakeSkfLibrary::Get();
  skf.Reset();
  skf.Install();

  const int readers = in.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < readers; ++i) {
    // The present state is listed three times out of six, so about half the readers hold a usable
    // key and the deeper code is reached often.
    static const uint32_t states[] = {kReaderStatePresent, kReaderStatePresent, kReaderStatePresent,
                                      kReaderStateUnrecognised, 0, 0xFFFFFFFFu};
    // The same name ties together the reader, its cached PIN and its SKF applications. Hostile
    // names may be empty or repeat an earlier reader's.
    std::string name = in.ConsumeBool() ? "Reader " + std::to_string(i) : HostileText(in, 80);
    FakeReader& reader = keys.AddReader(name, in.PickValueInArray(states));
    FakeKey& key = reader.key;
    if (in.ConsumeBool()) key.label = HostileText(in, 300);
    if (in.ConsumeBool()) key.dsn = HostileText(in, 300);
    key.pcode = in.ConsumeIntegral<uint32_t>();
    key.totalSize = in.ConsumeIntegral<uint32_t>();
    key.freeSize = in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) key.userTriesLeft = in.ConsumeIntegral<int32_t>();
    const int containers = in.ConsumeIntegralInRange(0, 4);
    for (int c = 0; c < containers; ++c) {
      // A hostile name may repeat an earlier container of this key. Certificates are filed under
      // numbers 0 to 3, more than the two key specs, so some lie where no valid spec points.
      std::string container = in.ConsumeBool() ? kContainerNames[c] : HostileText(in, 300);
      key.containers.push_back(container);
      if (in.ConsumeBool()) key.certificates[{container, in.ConsumeIntegralInRange<uint32_t>(0, 3)}] = HostileText(in, 6000);
    }
    if (in.ConsumeBool()) keys.cachedPins[{name, "1234567890ABCDEF"}] = HostileText(in, 250);
    // Key files, SKF applications with their files, a drive that answers.
    const int files = in.ConsumeIntegralInRange(0, 3);
    for (int f = 0; f < files; ++f) {
      FakeFile file;
      // A random id may equal one already used; the later file then replaces the earlier one.
      const uint32_t id = in.ConsumeBool() ? static_cast<uint32_t>(f + 1) : in.ConsumeIntegral<uint32_t>();
      file.bytes = HostileText(in, 300);
      file.size = in.ConsumeBool() ? static_cast<uint32_t>(file.bytes.size()) : HostileLength(in);
      // Afterwards size equals bytes.size() and is at most 65536. Ten bytes with a drawn size of 4
      // are cut to 4; ten bytes with size 0x7FFFFFFF are padded with NULs to 65536, and size is
      // lowered to match. Without the cap, one input could ask for gigabytes.
      if (file.size < file.bytes.size()) file.bytes.resize(file.size);
      file.bytes.resize(std::min<size_t>(file.size, 1u << 16), '\0');
      file.size = static_cast<uint32_t>(file.bytes.size());
      for (uint32_t& right : file.rights) right = in.ConsumeIntegralInRange<uint32_t>(0, 3);
      key.files[id] = std::move(file);
    }
    const int applications = in.ConsumeIntegralInRange(0, 2);
    for (int a = 0; a < applications; ++a) {
      FakeSkfApplication& application =
          skf.AddApplication(name, in.ConsumeBool() ? std::string("app") + std::to_string(a) : HostileText(in, 40));
      const int skfFiles = in.ConsumeIntegralInRange(0, 3);
      for (int f = 0; f < skfFiles; ++f)
        application.files.push_back({in.ConsumeBool() ? "file" + std::to_string(f) : HostileText(in, 40),
                                     HostileText(in, 300), in.ConsumeIntegralInRange<uint32_t>(0, 0xFF),
                                     in.ConsumeIntegralInRange<uint32_t>(0, 0xFF)});
    }
    if (in.ConsumeBool()) skf.unlisted.insert(name);
  }
  if (in.ConsumeBool()) {
    FakeDrive& drive = FakeKeyDrive::Get().Add(static_cast<char>(in.ConsumeIntegralInRange('D', 'Z')));
    drive.identity = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 8));
    drive.answer = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 64));
    drive.scsiStatus = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint8_t>();
    // Drawn apart from the answer's size, so the two can disagree.
    if (in.ConsumeBool()) drive.receiveReports = HostileLength(in);
  }
  const int certificates = in.ConsumeIntegralInRange(0, 3);
  for (int c = 0; c < certificates; ++c) {
    FakeCertificate& certificate = FakeSystemStore::Get().Add();
    if (in.ConsumeBool()) certificate.subject = HostileText(in, 300);
    if (in.ConsumeBool()) certificate.displayName = HostileText(in, 300);
    if (in.ConsumeBool()) certificate.issuer = HostileText(in, 300);
    if (in.ConsumeBool()) certificate.containerName = HostileText(in, 300);
    if (in.ConsumeBool()) certificate.serial = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 40));
  }
  // Any 32-bit count, unrelated to the readers actually added, of which there are at most 10.
  if (in.ConsumeBool()) keys.reportedReaderCount = in.ConsumeIntegral<uint32_t>();
  keys.omitListTerminator = in.ConsumeBool();

  // The library's answers: every exported entry point may be touched, so the
  // entry points of families added later are reached too.
  std::vector<std::string> entries = keys.ExportNames();
  // Indexing the map adds a null entry when no library has this path, so the pointer is tested
  // before use, and again where the libraries are walked below.
  if (FakeLibrary* skfLibrary = machine.libraries[platform::kSkfLibraryPath])
    for (const auto& exported : skfLibrary->exports) entries.push_back(exported.first);
  // With no entries, size() - 1 below would wrap to the largest size_t and the pick would read
  // past the vector.
  if (entries.empty()) return;
  // The same entry can be drawn more than once, so faults may stack, or fall on an export already
  // removed.
  const int hostile = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < hostile; ++i) {
    const std::string& entry = entries[in.ConsumeIntegralInRange<size_t>(0, entries.size() - 1)];
    // A library that cannot close a session leaves it open whatever its
    // caller does: the disconnect stays honest so that leaks can be told.
    if (entry == "ZSDisconnectDev" || entry == "SKF_DisConnectDev" || entry == "SKF_CloseApplication") continue;
    // The SKF library's calls fail or are missing; its fills are its own.
    if (entry.rfind("SKF_", 0) == 0) {
      if (in.ConsumeBool()) keys.Fail(entry, HostileStatus(in), "", in.ConsumeIntegralInRange(-1, 3));
      else skf.RemoveExport(entry);
      continue;
    }
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: keys.Fail(entry, HostileStatus(in), "", in.ConsumeIntegralInRange(-1, 3)); break;
      case 1: keys.ReportLength(entry, HostileLength(in)); break;
      case 2: keys.SetProbeStatus(entry, HostileStatus(in)); break;
      case 3: keys.SetFillStatus(entry, HostileStatus(in)); break;
      case 4: keys.GrowBeforeFill(entry, HostileLength(in)); break;
      case 5: keys.OverReportFill(entry, HostileLength(in)); break;
      default: keys.RemoveExport(entry); break;
    }
  }
  // Records filled to the last byte.
  FakeLibrary* library = nullptr;
  for (auto& installed : machine.libraries) library = installed.second;
  if (library != nullptr && in.ConsumeBool()) {
    // The count tests keep a removed export removed: indexing exports by an absent name would add
    // it again.
    if (library->exports.count("ZSGetCertInfo")) library->exports["ZSGetCertInfo"] = FakeExport(HostileCertInfo);
    if (library->exports.count("ZSReadCachedPin")) library->exports["ZSReadCachedPin"] = FakeExport(HostileCachedPin);
  }
}

// Needs SetUpHostileMachine to have run on the same input: it reads the readers' containers and
// changes the certificates already in the store, besides adding its own.
void SetUpHostileStore(FuzzedDataProvider& in) {
  FakeSslCache::Get().Reset();
  platform::SetCertChooserRunner(HostileChooser);
  FakePlatform& machine = FakePlatform::Get();
  // Each test holds for about one draw in eight, but an exhausted provider answers the low end of
  // a range, so short inputs take these branches too. The erase comes last and therefore wins over
  // a text set just before it.
  if (in.ConsumeIntegralInRange(0, 7) == 0) machine.strings[180] = HostileText(in, 300);
  if (in.ConsumeIntegralInRange(0, 7) == 0) machine.strings[181] = HostileText(in, 1100);
  if (in.ConsumeIntegralInRange(0, 7) == 0) machine.strings.erase(in.ConsumeBool() ? 180 : 181);
  static const char* const kPinSettings[] = {"InitKeySoPin", "SkfAdminPin", "SkfUserPin"};
  // Each setting ends up absent, holding the usual PIN, or holding hostile text, which may be
  // empty.
  for (const char* setting : kPinSettings)
    if (in.ConsumeBool()) machine.settingTexts[setting] = in.ConsumeBool() ? "88888888" : HostileText(in, 40);

  // The drives: the key's drive answers its identification when the setting names it.
  FakeKeyDrive& drives = FakeKeyDrive::Get();
  const int more = in.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < more; ++i) {
    FakeDrive& drive = drives.Add(static_cast<char>(in.ConsumeIntegralInRange('D', 'Z')));
    // These bytes are 0x12345678 in little-endian order, the number the setting below often gets,
    // so drive and setting can match. The resize breaks this on purpose: length 2 leaves 78 56,
    // while length 5 keeps all four and appends another 12.
    drive.identity = {0x78, 0x56, 0x34, 0x12};
    if (in.ConsumeBool()) drive.identity.resize(in.ConsumeIntegralInRange<size_t>(0, 8), 0x12);
    drive.answer = in.ConsumeBool() ? std::vector<uint8_t>{0x00, 0x00, 0x00, 0x90, 0x00}
                                    : in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 600));
    if (in.ConsumeBool()) drive.scsiStatusOf[in.ConsumeIntegral<uint8_t>()] = in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeBool()) drive.failureOf[in.ConsumeIntegral<uint8_t>()] = HostileStatus(in);
    if (in.ConsumeBool()) drive.receiveReports = HostileLength(in);
  }
  if (in.ConsumeBool()) {
    machine.settingNumbers[ops::kKeyDriveIdSetting] = in.ConsumeBool() ? 0x12345678u : in.ConsumeIntegral<uint32_t>();
  }
  if (in.ConsumeBool())
    drives.Fail(in.ConsumeBool() ? "OpenDriveDevice" : "SendScsiPassThrough", HostileStatus(in),
                in.ConsumeBool() ? 0 : static_cast<char>(in.ConsumeIntegralInRange('D', 'Z')),
                in.ConsumeIntegralInRange(-1, 3));

  // The store's certificates and the CSP.
  FakeSystemStore& store = FakeSystemStore::Get();
  const int added = in.ConsumeIntegralInRange(0, 4);
  for (int c = 0; c < added; ++c) store.Add().subject = "CN=Cert " + std::to_string(c);
  static const char* const kProperties[] = {"KeyProviderInfo", "KeyUsage", "Subject", "DisplayName", "Issuer",
                                            "Encoded", "Serial", "NotBefore", "NotAfter", "PublicKey"};
  static const uint32_t kSpecs[] = {platform::kSignatureKey, platform::kExchangeKey, 0, 3, 0xFFFFFFFFu};
  // A certificate's container is often one a present key holds.
  std::vector<std::string> keyContainers;
  // Gathered from all readers whatever their state, so a certificate may name a container on a key
  // that is not reported as present.
  for (const FakeReader& reader : FakeKeyTable::Get().readers)
    keyContainers.insert(keyContainers.end(), reader.key.containers.begin(), reader.key.containers.end());
  for (FakeCertificate& certificate : store.certificates) {
    if (!keyContainers.empty() && in.ConsumeBool())
      certificate.containerName = keyContainers[in.ConsumeIntegralInRange<size_t>(0, keyContainers.size() - 1)];
    if (!in.ConsumeBool()) continue;  // left as made
    certificate.hasKeyProvider = in.ConsumeIntegralInRange(0, 7) != 0;
    certificate.hasProviderName = in.ConsumeIntegralInRange(0, 7) != 0;
    if (in.ConsumeIntegralInRange(0, 7) == 0) certificate.providerName = u"Another Provider";
    certificate.keySpec = in.PickValueInArray(kSpecs);
    if (in.ConsumeBool()) certificate.keyUsageByte = in.ConsumeIntegral<uint8_t>();
    // Lengths from 250 up cross 256, and here 1024 as well, so both the fitting and the overlong
    // side of such buffers get tried.
    if (in.ConsumeBool()) certificate.subject = std::string(in.ConsumeIntegralInRange(250, 1100), 'D');
    if (in.ConsumeBool()) certificate.displayName = in.ConsumeBool() ? "" : std::string(in.ConsumeIntegralInRange(250, 300), 'H');
    if (in.ConsumeBool()) certificate.issuer = "";
    certificate.version = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) certificate.serial = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 130));
    if (in.ConsumeBool()) certificate.notBefore = HostileTime(in);
    if (in.ConsumeBool()) certificate.notAfter = HostileTime(in);
    if (in.ConsumeBool()) certificate.publicKey.assign(in.ConsumeIntegralInRange<size_t>(0, 1100), 0xA5);
    for (int u = in.ConsumeIntegralInRange(0, 3); u > 0; --u) certificate.unreadable.insert(in.PickValueInArray(kProperties));
  }
  // Runs after the loop above because that loop may rename a certificate's container. About one
  // certificate in four gets no container of its own here, and a container made may hold neither
  // key.
  for (const FakeCertificate& certificate : store.certificates)
    if (in.ConsumeIntegralInRange(0, 3) != 0) {
      FakeContainer& container = store.AddContainer(certificate.containerName);
      container.exchangeKey = in.ConsumeBool();
      container.signatureKey = in.ConsumeBool();
    }
  if (in.ConsumeIntegralInRange(0, 15) == 0) store.providers.clear();
  static const char* const kStoreEntries[] = {"OpenMyStore", "CloseMyStore", "OpenCspContainer", "HashSha1",
                                              "SignHash", "DestroyHash", "ReleaseCspContainer"};
  // The bitwise or applies only to the drawn status and keeps it nonzero: 0 becomes 1 and
  // 0x80000000 becomes 0x80000001, so a chosen failure never carries the success code.
  for (int f = in.ConsumeIntegralInRange(0, 2); f > 0; --f)
    store.Fail(in.PickValueInArray(kStoreEntries), in.ConsumeBool() ? 0x80090016u : HostileStatus(in) | 1u,
               in.ConsumeIntegralInRange(-1, 3));

  // The certificate chosen last: none, one of the store's, or any text.
  std::string selected;
  if (!store.certificates.empty() && in.ConsumeBool())
    selected = store.certificates[in.ConsumeIntegralInRange<size_t>(0, store.certificates.size() - 1)].subject;
  else if (in.ConsumeBool())
    selected = HostileText(in, 1100);
  // Called even with an empty text, so that a subject remembered from the previous run does not
  // carry over.
  ops::SetSelectedSubject(selected);
}

// Sets up only the browser and one page; the machine must already be prepared, since loading the
// plug-in may touch the fakes. The object belongs to the page, which is why the destructor deletes
// the page alone.
PluginPage::PluginPage() : browser_(FakeBrowser::Get()) {
  browser_.Reset();
  Require(browser_.Load(NP_GetEntryPoints, NP_Initialize) == NPERR_NO_ERROR, "plug-in load");
  page_ = new PluginInstance(browser_);
  object_ = page_->Scriptable();
  Require(object_ != nullptr, "scriptable object");
}

// The page goes first, because its object would otherwise count as left alive. The input pointer
// is cleared last, as tearing down the page may still reach fakes that draw from it; the provider
// must therefore outlive this object.
PluginPage::~PluginPage() {
  delete page_;
  Require(browser_.LiveObjects() == 0, "objects left alive");
  Require(browser_.badFrees == 0, "free of memory the browser did not give");
  Require(browser_.badReleases == 0, "release of a dead object");
  RequireNothingOpen();
  gInput = nullptr;
}

// Checks after each call rather than only at the end, so a leak is tied to the call that caused
// it. A successful answer must be void, a string or an int32; a failed one must be void, so a
// failure that leaves a string behind is a finding.
Returned PluginPage::Call(const std::string& name, const Args& args) {
  const NPVariant* array = args.size() ? args.data() : nullptr;
  if (std::getenv("TARVEL_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "call %s (%u arguments)\n", name.c_str(), args.size());
  Returned answer = browser_.Invoke(object_, browser_.Id(name), array, args.size());
  bool wellFormed = answer.ok ? (answer.type == NPVariantType_Void || answer.type == NPVariantType_String ||
                                 answer.type == NPVariantType_Int32)
                              : answer.type == NPVariantType_Void;
  Require(wellFormed, "answer of a form the browser cannot take");
  Require(browser_.LiveBlocks() == 0, "browser memory left");
  Require(FakeKeyTable::Get().OpenSessions() == 0, "session left open");
  return answer;
}

// Appends exactly one argument. Picks 7 to 9 share the default, so plain text comes up about three
// times in ten.
void AddHostileArgument(FuzzedDataProvider& in, Args& args, PluginPage& page) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: args.Void(); break;
    case 1: args.Null(); break;
    case 2: args.Bool(in.ConsumeBool()); break;
    case 3: {
      static const int32_t special[] = {-1, 0, 1, 7, 8, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()};
      args.Int(in.ConsumeBool() ? in.PickValueInArray(special) : in.ConsumeIntegral<int32_t>());
      break;
    }
    case 4: {
      // 2147483648.0 is one above the largest int32 and -2147483649.0 one below the smallest;
      // converting these, NaN or the infinities straight to int32 is undefined in C++, so the
      // plug-in has to check the range first.
      static const double special[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, -0.0, 0.5, 2147483648.0,
                                       -2147483649.0, 4294967296.0, 1.0};
      args.Dbl(in.ConsumeBool() ? in.PickValueInArray(special) : in.ConsumeFloatingPoint<double>());
      break;
    }
    case 5: {
      int pick = in.ConsumeIntegralInRange(0, 2);
      // The objects are borrowed from the page, so the arguments must not be used after it is
      // gone.
      args.Obj(pick == 0 ? nullptr : pick == 1 ? page.object() : page.window());
      break;
    }
    case 6: {
      // Huge: a repeated piece of the input.
      static const size_t lengths[] = {31, 32, 33, 63, 64, 65, 259, 260, 639, 640, 4095, 4096, 5119, 5120,
                                       65535, 65536, 1u << 20};
      size_t length = in.PickValueInArray(lengths);
      std::string piece = HostileText(in, 8);
      // An empty piece would never lengthen the text and the loop below would not end. With piece
      // "abcd" and length 33 the loop stops at 36 and the resize cuts back to 33, so a few input
      // bytes can yield a text of up to 1 MiB.
      if (piece.empty()) piece = "A";
      std::string text;
      text.reserve(length);
      while (text.size() < length) text += piece;
      text.resize(length);
      args.Str(text);
      break;
    }
    default: args.Str(HostileText(in, 400)); break;
  }
}

}  // namespace fuzzing
