// The store document's JSON form. Binary values (serial, DSN, certificates,
// wrapped private keys) are hex text; texts are UTF-8. Members a reader
// misses get their defaults, so documents of earlier versions still load;
// members it does not know are kept as they are and written back, so a
// document of a later version loses nothing. A document is checked against
// the key's limits as it is read: a damaged or hand-edited store is refused
// with the member at fault named, never half used.
#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "store/key_rules.h"
#include "store/store.h"
#include "store/text.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr int kDocumentVersion = 1;
// Nesting deeper than any document of the store ever has: refused before the
// text is parsed, as the parsed value's copies and destruction recurse.
constexpr size_t kMaxDocumentDepth = 64;
constexpr size_t kMaxEntryName = 63;
constexpr size_t kSaltHexDigits = 32;
constexpr size_t kHashHexDigits = 64;
constexpr int32_t kMaxRetryLimit = 255;
constexpr uint32_t kAnyNumber = std::numeric_limits<uint32_t>::max();

// A fault of the document: `member` names where, as readers[0].key.label.
class DocumentError : public std::runtime_error {
 public:
  DocumentError(const std::string& member, const std::string& problem) : std::runtime_error(member + ": " + problem) {}
};

std::string Member(const std::string& path, const char* name) { return path.empty() ? name : path + "." + name; }
std::string Element(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Whether brackets nest deeper than `limit` outside strings.
bool NestsDeeperThan(const std::string& text, size_t limit) {
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

void RequireObject(const json& j, const std::string& path) {
  if (!j.is_object()) throw DocumentError(path.empty() ? "document" : path, "must be an object");
}

const json* Find(const json& j, const char* name) {
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

std::string TextMember(const json& j, const char* name, const std::string& path, size_t maxBytes,
                       const char* fallback = nullptr) {
  const json* value = Find(j, name);
  if (value == nullptr) {
    if (fallback == nullptr) throw DocumentError(Member(path, name), "missing");
    return fallback;
  }
  if (!value->is_string()) throw DocumentError(Member(path, name), "must be a text");
  const std::string& text = value->get_ref<const std::string&>();
  if (text.size() > maxBytes)
    throw DocumentError(Member(path, name), "longer than " + std::to_string(maxBytes) + " bytes");
  return text;
}

// A text that the key keeps in the ANSI code page, at most maxBytes there.
std::string NarrowTextMember(const json& j, const char* name, const std::string& path, size_t maxBytes,
                             const char* fallback = nullptr) {
  std::string text = TextMember(j, name, path, 4 * maxBytes + 4, fallback);
  std::optional<std::string> ansi = AnsiFromUtf8(text);
  if (!ansi) throw DocumentError(Member(path, name), "not text of the ANSI code page");
  if (ansi->size() > maxBytes)
    throw DocumentError(Member(path, name), "longer than " + std::to_string(maxBytes) + " bytes of ANSI text");
  return text;
}

template <class T>
T NumberMember(const json& j, const char* name, const std::string& path, T low, T high, std::optional<T> fallback) {
  const json* value = Find(j, name);
  if (value == nullptr) {
    if (!fallback) throw DocumentError(Member(path, name), "missing");
    return *fallback;
  }
  const std::string range = "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  if (value->is_number_unsigned()) {
    uint64_t number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(high) || (low > 0 && number < static_cast<uint64_t>(low)))
      throw DocumentError(Member(path, name), range);
    return static_cast<T>(number);
  }
  if (value->is_number_integer()) {
    int64_t number = value->get<int64_t>();
    if (number < static_cast<int64_t>(low) || (number >= 0 && static_cast<uint64_t>(number) > static_cast<uint64_t>(high)))
      throw DocumentError(Member(path, name), range);
    return static_cast<T>(number);
  }
  throw DocumentError(Member(path, name), range);
}

bool BoolMember(const json& j, const char* name, const std::string& path, bool fallback) {
  const json* value = Find(j, name);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) throw DocumentError(Member(path, name), "must be true or false");
  return value->get<bool>();
}

// The elements of an array member (none when it is missing).
const json& ArrayMember(const json& j, const char* name, const std::string& path) {
  static const json kEmpty = json::array();
  const json* value = Find(j, name);
  if (value == nullptr) return kEmpty;
  if (!value->is_array()) throw DocumentError(Member(path, name), "must be a list");
  return *value;
}

std::string HexMember(const json& j, const char* name, const std::string& path, size_t maxBytes) {
  std::optional<std::string> bytes = BytesFromHex(TextMember(j, name, path, 2 * maxBytes, ""));
  if (!bytes) throw DocumentError(Member(path, name), "not hex digits in pairs");
  return *bytes;
}

// Members of `j` that `known` does not hold, as JSON text ("" when none).
std::string UnknownMembers(const json& j, const std::set<std::string>& known) {
  json unknown = json::object();
  for (auto it = j.begin(); it != j.end(); ++it)
    if (known.count(it.key()) == 0) unknown[it.key()] = it.value();
  return unknown.empty() ? std::string() : unknown.dump();
}

// Puts kept members back beside the ones written; the written ones win.
json WithUnknown(json written, const std::string& unknown) {
  if (unknown.empty()) return written;
  json kept = json::parse(unknown, nullptr, false);
  if (!kept.is_object()) return written;
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (!written.contains(it.key())) written[it.key()] = it.value();
  return written;
}

// The member names a structure's JSON form writes, found from the form of a
// default one: so members added to a form are known without a second list.
template <class T, class ToJson>
const std::set<std::string>& KnownNames(ToJson toJson) {
  static const std::set<std::string> names = [&toJson] {
    std::set<std::string> found;
    json written = toJson(T{});
    for (auto it = written.begin(); it != written.end(); ++it) found.insert(it.key());
    return found;
  }();
  return names;
}

json PinToJson(const PinState& pin) {
  return WithUnknown({{"salt", pin.saltHex}, {"hash", pin.hashHex}, {"retriesLeft", pin.retriesLeft},
                      {"retryLimit", pin.retryLimit}},
                     pin.unknownMembers);
}

// A key without a PIN would refuse the right one and use up a try: a PIN is
// required, as its salt and hash.
PinState PinFromJson(const json& parent, const char* name, const std::string& parentPath) {
  const std::string path = Member(parentPath, name);
  const json* j = Find(parent, name);
  if (j == nullptr) throw DocumentError(path, "missing");
  RequireObject(*j, path);
  PinState pin;
  pin.saltHex = TextMember(*j, "salt", path, kSaltHexDigits);
  pin.hashHex = TextMember(*j, "hash", path, kHashHexDigits);
  if (pin.saltHex.size() != kSaltHexDigits || !BytesFromHex(pin.saltHex))
    throw DocumentError(Member(path, "salt"), "must be " + std::to_string(kSaltHexDigits) + " hex digits");
  if (pin.hashHex.size() != kHashHexDigits || !BytesFromHex(pin.hashHex))
    throw DocumentError(Member(path, "hash"), "must be " + std::to_string(kHashHexDigits) + " hex digits");
  pin.retryLimit = NumberMember<int32_t>(*j, "retryLimit", path, 1, kMaxRetryLimit, kDefaultPinRetries);
  pin.retriesLeft = NumberMember<int32_t>(*j, "retriesLeft", path, 0, pin.retryLimit, pin.retryLimit);
  pin.unknownMembers = UnknownMembers(*j, KnownNames<PinState>(PinToJson));
  return pin;
}

json KeyPairToJson(const KeyPair& pair) {
  return WithUnknown({{"spec", pair.spec},
                      {"certificateHex", HexUpper(pair.certificate)},
                      {"protectedKeyHex", HexUpper(pair.protectedKey)}},
                     pair.unknownMembers);
}

json ContainerToJson(const Container& container) {
  json pairs = json::array();
  for (const KeyPair& pair : container.keyPairs) pairs.push_back(KeyPairToJson(pair));
  return WithUnknown({{"name", container.name}, {"keyPairs", pairs}}, container.unknownMembers);
}

Container ContainerFromJson(const json& j, const std::string& path) {
  RequireObject(j, path);
  Container container;
  container.name = NarrowTextMember(j, "name", path, kMaxContainerName);
  const json& pairs = ArrayMember(j, "keyPairs", path);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string at = Element(Member(path, "keyPairs"), i);
    const json& p = pairs[i];
    RequireObject(p, at);
    KeyPair pair;
    pair.spec = NumberMember<uint32_t>(p, "spec", at, kKeySpecExchange, kKeySpecSignature, std::nullopt);
    pair.certificate = HexMember(p, "certificateHex", at, 1u << 20);
    pair.protectedKey = HexMember(p, "protectedKeyHex", at, 1u << 20);
    pair.unknownMembers = UnknownMembers(p, KnownNames<KeyPair>(KeyPairToJson));
    if (container.FindKeyPair(pair.spec) != nullptr) throw DocumentError(Member(at, "spec"), "key spec twice");
    container.keyPairs.push_back(std::move(pair));
  }
  container.unknownMembers = UnknownMembers(j, KnownNames<Container>(ContainerToJson));
  return container;
}

json FileToJson(const KeyFile& file) {
  return WithUnknown({{"id", file.id},
                      {"size", file.size},
                      {"rights", {file.rights[0], file.rights[1], file.rights[2]}},
                      {"bytesHex", HexUpper(file.bytes)}},
                     file.unknownMembers);
}

KeyFile FileFromJson(const json& j, const std::string& path) {
  RequireObject(j, path);
  KeyFile file;
  file.id = NumberMember<uint32_t>(j, "id", path, 0, kMaxFileId, std::nullopt);
  file.size = NumberMember<uint32_t>(j, "size", path, 1, kAnyNumber, std::nullopt);
  const std::string rightsPath = Member(path, "rights");
  const json* rights = Find(j, "rights");
  if (rights == nullptr) throw DocumentError(rightsPath, "missing");
  if (!rights->is_array() || rights->size() != file.rights.size())
    throw DocumentError(rightsPath, "must be a list of " + std::to_string(file.rights.size()) + " numbers");
  for (size_t i = 0; i < file.rights.size(); ++i) {
    const json& right = (*rights)[i];
    if (!right.is_number_integer() || right.get<int64_t>() < 0 || right.get<uint64_t>() > kAnyNumber)
      throw DocumentError(Element(rightsPath, i), "must be a whole number from 0 to " + std::to_string(kAnyNumber));
    file.rights[i] = right.get<uint32_t>();
  }
  file.bytes = HexMember(j, "bytesHex", path, file.size);
  if (file.bytes.size() != file.size) throw DocumentError(Member(path, "bytesHex"), "file bytes and size differ");
  file.unknownMembers = UnknownMembers(j, KnownNames<KeyFile>(FileToJson));
  return file;
}

json SkfFileToJson(const SkfFile& file) {
  return WithUnknown({{"name", file.name},
                      {"readRights", file.readRights},
                      {"writeRights", file.writeRights},
                      {"dataHex", HexUpper(file.data)}},
                     file.unknownMembers);
}

SkfFile SkfFileFromJson(const json& j, const std::string& path) {
  RequireObject(j, path);
  SkfFile file;
  file.name = NarrowTextMember(j, "name", path, kMaxSkfName);
  if (file.name.empty()) throw DocumentError(Member(path, "name"), "empty");
  file.readRights = NumberMember<uint32_t>(j, "readRights", path, 0, kAnyNumber, 0xFFu);
  file.writeRights = NumberMember<uint32_t>(j, "writeRights", path, 0, kAnyNumber, 0xFFu);
  file.data = HexMember(j, "dataHex", path, kMaxSkfFileSize);
  file.unknownMembers = UnknownMembers(j, KnownNames<SkfFile>(SkfFileToJson));
  return file;
}

json SkfApplicationToJson(const SkfApplication& application) {
  json files = json::array();
  for (const SkfFile& file : application.files) files.push_back(SkfFileToJson(file));
  return WithUnknown({{"name", application.name},
                      {"adminPin", PinToJson(application.adminPin)},
                      {"userPin", PinToJson(application.userPin)},
                      {"createFileRights", application.createFileRights},
                      {"files", files}},
                     application.unknownMembers);
}

SkfApplication SkfApplicationFromJson(const json& j, const std::string& path) {
  RequireObject(j, path);
  SkfApplication application;
  application.name = NarrowTextMember(j, "name", path, kMaxSkfName);
  if (application.name.empty()) throw DocumentError(Member(path, "name"), "empty");
  application.adminPin = PinFromJson(j, "adminPin", path);
  application.userPin = PinFromJson(j, "userPin", path);
  application.createFileRights = NumberMember<uint32_t>(j, "createFileRights", path, 0, kAnyNumber, 0xFFu);
  const json& files = ArrayMember(j, "files", path);
  if (files.size() > kMaxSkfFiles)
    throw DocumentError(Member(path, "files"), "more than " + std::to_string(kMaxSkfFiles) + " files");
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string at = Element(Member(path, "files"), i);
    SkfFile file = SkfFileFromJson(files[i], at);
    if (application.FindFile(file.name) != nullptr) throw DocumentError(Member(at, "name"), "a file name twice");
    application.files.push_back(std::move(file));
  }
  application.unknownMembers = UnknownMembers(j, KnownNames<SkfApplication>(SkfApplicationToJson));
  return application;
}

json KeyToJson(const Key& key) {
  json containers = json::array();
  for (const Container& container : key.containers) containers.push_back(ContainerToJson(container));
  json files = json::array();
  for (const KeyFile& file : key.files) files.push_back(FileToJson(file));
  json skfApplications = json::array();
  for (const SkfApplication& application : key.skfApplications)
    skfApplications.push_back(SkfApplicationToJson(application));
  return WithUnknown({{"insertId", key.insertId},
                      {"serial", HexUpper(key.serial.data(), key.serial.size())},
                      {"label", key.label},
                      {"productCode", key.productCode},
                      {"totalSize", key.totalSize},
                      {"freeSize", key.freeSize},
                      {"dsnHex", HexUpper(key.dsn)},
                      {"userPin", PinToJson(key.userPin)},
                      {"soPin", PinToJson(key.soPin)},
                      {"containers", containers},
                      {"files", files},
                      {"driveId", key.driveId},
                      {"clockHeld", key.clockHeld},
                      {"clockValue", key.clockValue},
                      {"skfApplications", skfApplications}},
                     key.unknownMembers);
}

Key KeyFromJson(const json& j, const std::string& path) {
  RequireObject(j, path);
  constexpr uint32_t kAny = std::numeric_limits<uint32_t>::max();
  Key key;
  key.insertId = NumberMember<uint64_t>(j, "insertId", path, 0, std::numeric_limits<uint64_t>::max(), uint64_t{0});
  std::optional<std::string> serial = BytesFromHex(TextMember(j, "serial", path, 2 * key.serial.size()));
  if (!serial || serial->size() != key.serial.size()) throw DocumentError(Member(path, "serial"), "must be 16 hex digits");
  std::copy(serial->begin(), serial->end(), key.serial.begin());
  key.label = NarrowTextMember(j, "label", path, kMaxReaderName, "");
  key.productCode = NumberMember<uint32_t>(j, "productCode", path, 0, kAny, 0u);
  key.totalSize = NumberMember<uint32_t>(j, "totalSize", path, 0, kAny, 0u);
  key.freeSize = NumberMember<uint32_t>(j, "freeSize", path, 0, kAny, 0u);
  key.dsn = HexMember(j, "dsnHex", path, kMaxDsnBytes);
  key.userPin = PinFromJson(j, "userPin", path);
  key.soPin = PinFromJson(j, "soPin", path);
  const json& containers = ArrayMember(j, "containers", path);
  if (containers.size() > kMaxContainers)
    throw DocumentError(Member(path, "containers"), "more than " + std::to_string(kMaxContainers) + " containers");
  for (size_t i = 0; i < containers.size(); ++i) {
    const std::string at = Element(Member(path, "containers"), i);
    Container container = ContainerFromJson(containers[i], at);
    if (key.FindContainer(container.name) != nullptr) throw DocumentError(Member(at, "name"), "a container name twice");
    key.containers.push_back(std::move(container));
  }
  const json& files = ArrayMember(j, "files", path);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string at = Element(Member(path, "files"), i);
    KeyFile file = FileFromJson(files[i], at);
    if (key.FindFile(file.id) != nullptr) throw DocumentError(Member(at, "id"), "file id twice");
    key.files.push_back(std::move(file));
  }
  key.driveId = NumberMember<uint32_t>(j, "driveId", path, 0, kAny, kDefaultDriveId);
  key.clockHeld = BoolMember(j, "clockHeld", path, false);
  key.clockValue = NumberMember<int64_t>(j, "clockValue", path, std::numeric_limits<int64_t>::min(),
                                         std::numeric_limits<int64_t>::max(), int64_t{0});
  const json& applications = ArrayMember(j, "skfApplications", path);
  if (applications.size() > kMaxSkfApplications)
    throw DocumentError(Member(path, "skfApplications"),
                        "more than " + std::to_string(kMaxSkfApplications) + " applications");
  for (size_t i = 0; i < applications.size(); ++i) {
    const std::string at = Element(Member(path, "skfApplications"), i);
    SkfApplication application = SkfApplicationFromJson(applications[i], at);
    if (key.FindSkfApplication(application.name) != nullptr)
      throw DocumentError(Member(at, "name"), "an application name twice");
    key.skfApplications.push_back(std::move(application));
  }
  key.unknownMembers = UnknownMembers(j, KnownNames<Key>(KeyToJson));
  return key;
}

json ReaderToJson(const Reader& reader) {
  json r = {{"name", reader.name}, {"state", reader.state}};
  r["key"] = reader.key ? KeyToJson(*reader.key) : json(nullptr);
  return WithUnknown(std::move(r), reader.unknownMembers);
}

json FaultToJson(const Fault& fault) {
  return WithUnknown(
      {{"entry", fault.entry}, {"status", fault.status}, {"reader", fault.reader}, {"remaining", fault.remaining}},
      fault.unknownMembers);
}

json DriveToJson(const Drive& drive) {
  return WithUnknown({{"letter", std::string(1, drive.letter)}, {"reader", drive.reader}}, drive.unknownMembers);
}

json DocumentToJson(const StoreDocument& doc) {
  json readers = json::array();
  for (const Reader& reader : doc.readers) readers.push_back(ReaderToJson(reader));
  json faults = json::array();
  for (const Fault& fault : doc.faults) faults.push_back(FaultToJson(fault));
  json drives = json::array();
  for (const Drive& drive : doc.drives) drives.push_back(DriveToJson(drive));
  return WithUnknown({{"version", kDocumentVersion},
                      {"nextInsertId", doc.nextInsertId},
                      {"callLog", doc.callLog},
                      {"readers", readers},
                      {"faults", faults},
                      {"drives", drives}},
                     doc.unknownMembers);
}

StoreDocument DocumentFromJson(const json& j) {
  RequireObject(j, "");
  constexpr uint32_t kAny = std::numeric_limits<uint32_t>::max();
  StoreDocument doc;
  NumberMember<int64_t>(j, "version", "", 0, std::numeric_limits<int64_t>::max(), int64_t{kDocumentVersion});
  doc.nextInsertId = NumberMember<uint64_t>(j, "nextInsertId", "", 0, std::numeric_limits<uint64_t>::max(), uint64_t{1});
  doc.callLog = BoolMember(j, "callLog", "", true);
  const json& readers = ArrayMember(j, "readers", "");
  for (size_t i = 0; i < readers.size(); ++i) {
    const std::string at = Element("readers", i);
    const json& r = readers[i];
    RequireObject(r, at);
    Reader reader;
    reader.name = NarrowTextMember(r, "name", at, kMaxReaderName);
    if (reader.name.empty()) throw DocumentError(Member(at, "name"), "empty");
    if (doc.FindReader(reader.name) != nullptr) throw DocumentError(Member(at, "name"), "a reader name twice");
    reader.state = NumberMember<uint32_t>(r, "state", at, 0, kAny, 0u);
    const json* key = Find(r, "key");
    if (key != nullptr && !key->is_null()) reader.key = KeyFromJson(*key, Member(at, "key"));
    reader.unknownMembers = UnknownMembers(r, KnownNames<Reader>(ReaderToJson));
    doc.readers.push_back(std::move(reader));
  }
  const json& faults = ArrayMember(j, "faults", "");
  for (size_t i = 0; i < faults.size(); ++i) {
    const std::string at = Element("faults", i);
    const json& f = faults[i];
    RequireObject(f, at);
    Fault fault;
    fault.entry = TextMember(f, "entry", at, kMaxEntryName);
    fault.status = NumberMember<uint32_t>(f, "status", at, 0, kAny, 0u);
    fault.reader = TextMember(f, "reader", at, 4 * kMaxReaderName, "");
    fault.remaining = NumberMember<int32_t>(f, "remaining", at, -1, std::numeric_limits<int32_t>::max(), 1);
    fault.unknownMembers = UnknownMembers(f, KnownNames<Fault>(FaultToJson));
    doc.faults.push_back(std::move(fault));
  }
  const json& drives = ArrayMember(j, "drives", "");
  for (size_t i = 0; i < drives.size(); ++i) {
    const std::string at = Element("drives", i);
    const json& d = drives[i];
    RequireObject(d, at);
    Drive drive;
    std::string letter = TextMember(d, "letter", at, 1);
    if (letter.size() != 1 || letter[0] < 'D' || letter[0] > 'Z')
      throw DocumentError(Member(at, "letter"), "must be one drive letter from D to Z");
    drive.letter = letter[0];
    drive.reader = TextMember(d, "reader", at, 4 * kMaxReaderName, "");
    drive.unknownMembers = UnknownMembers(d, KnownNames<Drive>(DriveToJson));
    doc.drives.push_back(std::move(drive));
  }
  doc.unknownMembers = UnknownMembers(j, KnownNames<StoreDocument>(DocumentToJson));
  return doc;
}

}  // namespace

std::string SerializeStore(const StoreDocument& doc) { return DocumentToJson(doc).dump(2) + "\n"; }

bool ParseStore(const std::string& text, StoreDocument* doc, std::string* problem) {
  try {
    if (NestsDeeperThan(text, kMaxDocumentDepth))
      throw DocumentError("document", "nested deeper than " + std::to_string(kMaxDocumentDepth) + " levels");
    json j = json::parse(text);
    *doc = DocumentFromJson(j);
    return true;
  } catch (const json::parse_error& error) {
    if (problem != nullptr)
      *problem = "document: not JSON (" + std::string(text.empty() ? "empty" : "error at byte " + std::to_string(error.byte)) + ")";
  } catch (const std::exception& error) {
    if (problem != nullptr) *problem = error.what();
  }
  return false;
}

}  // namespace sim
