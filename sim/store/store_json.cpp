// The store document's JSON form. Binary values (serial, DSN, certificates,
// wrapped private keys) are hex text; texts are UTF-8. Fields a reader does
// not know are dropped, fields it misses get their defaults, so documents of
// other versions still load.
#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "store/text.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr int kDocumentVersion = 1;

json PinToJson(const PinState& pin) {
  return {{"salt", pin.saltHex}, {"hash", pin.hashHex}, {"retriesLeft", pin.retriesLeft},
          {"retryLimit", pin.retryLimit}};
}

PinState PinFromJson(const json& j) {
  PinState pin;
  pin.saltHex = j.value("salt", "");
  pin.hashHex = j.value("hash", "");
  pin.retriesLeft = j.value("retriesLeft", kDefaultPinRetries);
  pin.retryLimit = j.value("retryLimit", kDefaultPinRetries);
  return pin;
}

json ContainerToJson(const Container& container) {
  json pairs = json::array();
  for (const KeyPair& pair : container.keyPairs)
    pairs.push_back({{"spec", pair.spec},
                     {"certificateHex", HexUpper(pair.certificate)},
                     {"protectedKeyHex", HexUpper(pair.protectedKey)}});
  return {{"name", container.name}, {"keyPairs", pairs}};
}

std::string HexField(const json& j, const char* name) {
  std::optional<std::string> bytes = BytesFromHex(j.value(name, ""));
  if (!bytes) throw std::runtime_error(std::string("bad ") + name);
  return *bytes;
}

Container ContainerFromJson(const json& j) {
  Container container{j.at("name").get<std::string>(), {}};
  for (const json& p : j.value("keyPairs", json::array())) {
    KeyPair pair{p.value("spec", 0u), HexField(p, "certificateHex"), HexField(p, "protectedKeyHex")};
    if (pair.spec != kKeySpecExchange && pair.spec != kKeySpecSignature) throw std::runtime_error("bad key spec");
    if (container.FindKeyPair(pair.spec) != nullptr) throw std::runtime_error("key spec twice");
    container.keyPairs.push_back(std::move(pair));
  }
  return container;
}

json FileToJson(const KeyFile& file) {
  return {{"id", file.id},
          {"size", file.size},
          {"rights", {file.rights[0], file.rights[1], file.rights[2]}},
          {"bytesHex", HexUpper(file.bytes)}};
}

KeyFile FileFromJson(const json& j) {
  KeyFile file;
  file.id = j.at("id").get<uint32_t>();
  file.size = j.value("size", 0u);
  const json& rights = j.at("rights");
  if (!rights.is_array() || rights.size() != file.rights.size()) throw std::runtime_error("bad file rights");
  for (size_t i = 0; i < file.rights.size(); ++i) file.rights[i] = rights[i].get<uint32_t>();
  file.bytes = HexField(j, "bytesHex");
  if (file.bytes.size() != file.size) throw std::runtime_error("file bytes and size differ");
  return file;
}

json SkfApplicationToJson(const SkfApplication& application) {
  json files = json::array();
  for (const SkfFile& file : application.files)
    files.push_back({{"name", file.name},
                     {"readRights", file.readRights},
                     {"writeRights", file.writeRights},
                     {"dataHex", HexUpper(file.data)}});
  return {{"name", application.name},
          {"adminPin", PinToJson(application.adminPin)},
          {"userPin", PinToJson(application.userPin)},
          {"createFileRights", application.createFileRights},
          {"files", files}};
}

SkfApplication SkfApplicationFromJson(const json& j) {
  SkfApplication application;
  application.name = j.at("name").get<std::string>();
  application.adminPin = PinFromJson(j.value("adminPin", json::object()));
  application.userPin = PinFromJson(j.value("userPin", json::object()));
  application.createFileRights = j.value("createFileRights", 0xFFu);
  for (const json& f : j.value("files", json::array()))
    application.files.push_back({f.at("name").get<std::string>(), f.value("readRights", 0xFFu),
                                 f.value("writeRights", 0xFFu), HexField(f, "dataHex")});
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
  return {{"insertId", key.insertId},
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
          {"skfApplications", skfApplications}};
}

Key KeyFromJson(const json& j) {
  Key key;
  key.insertId = j.value("insertId", uint64_t{0});
  std::optional<std::string> serial = BytesFromHex(j.value("serial", ""));
  if (!serial || serial->size() != key.serial.size()) throw std::runtime_error("bad serial");
  std::copy(serial->begin(), serial->end(), key.serial.begin());
  key.label = j.value("label", "");
  key.productCode = j.value("productCode", 0u);
  key.totalSize = j.value("totalSize", 0u);
  key.freeSize = j.value("freeSize", 0u);
  std::optional<std::string> dsn = BytesFromHex(j.value("dsnHex", ""));
  if (!dsn) throw std::runtime_error("bad DSN");
  key.dsn = *dsn;
  key.userPin = PinFromJson(j.value("userPin", json::object()));
  key.soPin = PinFromJson(j.value("soPin", json::object()));
  for (const json& c : j.value("containers", json::array())) key.containers.push_back(ContainerFromJson(c));
  for (const json& f : j.value("files", json::array())) {
    KeyFile file = FileFromJson(f);
    if (key.FindFile(file.id) != nullptr) throw std::runtime_error("file id twice");
    key.files.push_back(std::move(file));
  }
  key.driveId = j.value("driveId", kDefaultDriveId);
  key.clockHeld = j.value("clockHeld", false);
  key.clockValue = j.value("clockValue", int64_t{0});
  for (const json& a : j.value("skfApplications", json::array()))
    key.skfApplications.push_back(SkfApplicationFromJson(a));
  return key;
}

}  // namespace

std::string SerializeStore(const StoreDocument& doc) {
  json readers = json::array();
  for (const Reader& reader : doc.readers) {
    json r = {{"name", reader.name}, {"state", reader.state}};
    r["key"] = reader.key ? KeyToJson(*reader.key) : json(nullptr);
    readers.push_back(r);
  }
  json faults = json::array();
  for (const Fault& fault : doc.faults)
    faults.push_back(
        {{"entry", fault.entry}, {"status", fault.status}, {"reader", fault.reader}, {"remaining", fault.remaining}});
  json drives = json::array();
  for (const Drive& drive : doc.drives) drives.push_back({{"letter", std::string(1, drive.letter)}, {"reader", drive.reader}});
  json j = {{"version", kDocumentVersion},
            {"nextInsertId", doc.nextInsertId},
            {"callLog", doc.callLog},
            {"readers", readers},
            {"faults", faults},
            {"drives", drives}};
  return j.dump(2) + "\n";
}

bool ParseStore(const std::string& text, StoreDocument* doc) {
  try {
    json j = json::parse(text);
    if (!j.is_object()) return false;
    StoreDocument parsed;
    parsed.nextInsertId = j.value("nextInsertId", uint64_t{1});
    parsed.callLog = j.value("callLog", true);
    for (const json& r : j.value("readers", json::array())) {
      Reader reader;
      reader.name = r.at("name").get<std::string>();
      reader.state = r.value("state", 0u);
      if (r.contains("key") && !r.at("key").is_null()) reader.key = KeyFromJson(r.at("key"));
      parsed.readers.push_back(std::move(reader));
    }
    for (const json& f : j.value("faults", json::array())) {
      Fault fault;
      fault.entry = f.at("entry").get<std::string>();
      fault.status = f.value("status", 0u);
      fault.reader = f.value("reader", "");
      fault.remaining = f.value("remaining", 1);
      parsed.faults.push_back(std::move(fault));
    }
    for (const json& d : j.value("drives", json::array())) {
      std::string letter = d.at("letter").get<std::string>();
      if (letter.size() != 1 || letter[0] < 'D' || letter[0] > 'Z') return false;
      parsed.drives.push_back({letter[0], d.value("reader", "")});
    }
    *doc = std::move(parsed);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace sim
