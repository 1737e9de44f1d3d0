// tarvel-sim: manages the simulated key's store (readers, keys, PINs,
// containers, faults, call log, clock, drive). Usage: tarvel-sim help.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "store/text.h"
#include "tool/commands.h"

using namespace sim;

namespace {

constexpr char kUsage[] =
    "usage: tarvel-sim COMMAND ...\n"
    "  reset                                   empty store, no faults, empty call log\n"
    "  reader add NAME [--state N]             an empty reader (state 0 unless given)\n"
    "  key insert READER [--serial HEX16] [--label T] [--pcode N] [--user-pin P] [--so-pin P]\n"
    "             [--total N] [--free N] [--state N] [--user-retries N] [--so-retries N] [--drive-id N]\n"
    "                                          a new key (state 32 unless given); makes the reader if missing\n"
    "  key remove READER                       the reader is left empty (state 0)\n"
    "  state READER N                          what ZSGetDevState reports for the reader\n"
    "  list                                    the store as JSON (no PINs)\n"
    "  fail ENTRY STATUS [--reader R] [--count N]   the next N calls fail (N -1: until cleared)\n"
    "  fail --clear                            no pending faults\n"
    "  fail --list                             the entry names a fault may take, one a line\n"
    "  log [--clear]                           print (or empty) the call log\n"
    "  log on|off                              whether library calls are logged (on in a new store)\n"
    "  container add READER NAME               an empty container on the reader's key\n"
    "  container add READER NAME --p12 FILE [--password-file PFILE | --password P] --spec N\n"
    "                                          imports a key pair and its certificate as key spec N (1, 2);\n"
    "                                          the container is made if missing; the password is the first\n"
    "                                          line of PFILE (- for standard input); --password is for tests\n"
    "  container add READER NAME --cert FILE --spec N   a DER certificate without its key\n"
    "  container list READER                   containers and the key specs with a certificate or key\n"
    "  container remove READER NAME            the container with its key pairs and certificates\n"
    "  certs register READER [--provider CSP]  the key's certificates into the user's \"MY\" store, linked to\n"
    "                                          the key's CSP (or CSP), their container and key spec\n"
    "  certs unregister READER [--provider CSP]   takes exactly those out of the \"MY\" store again\n"
    "  file add READER ID --size N [--delete D] [--read R] [--write W] [--from FILE]\n"
    "                                          a file of N zero bytes (or FILE's bytes, then zeros); rights 1 SO\n"
    "                                          PIN, 2 user PIN, 0 (the default) or any other value no PIN\n"
    "  file list READER                        the key's files: identifier, size, rights (delete, read, write)\n"
    "  file show READER ID                     the file's bytes as hex\n"
    "  file remove READER ID                   the file, its room back to the free size\n"
    "  clock READER [\"YYYY-MM-DD hh:mm:ss\"] [--hold|--run]\n"
    "                                          print (or set) the key's clock; --hold stops it, --run lets it run\n"
    "  drive install [--letter L] [--reader R] the key's drive as L: (default K:), for R's key (default: the\n"
    "                                          first reader holding a key); starts the drive's driver\n"
    "  drive remove [--letter L]               that drive, or every drive (and the driver's service)\n"
    "  skf show READER                         the key's SKF applications, their PIN tries and files\n"
    "  skf app add READER NAME [--admin-pin P] [--user-pin P] [--retries N]\n"
    "                                          an SKF application (PINs 123456 and 111111, 6 tries, unless given)\n"
    "  skf app remove READER NAME              the application with its files\n"
    "  skf file show READER APP NAME           a file's size, rights and content (hex, trailing zeros cut)\n"
    "Numbers are decimal or 0x hex; the store is in %TARVEL_SIM_HOME% (default %LOCALAPPDATA%\\TarvelSim).\n";

struct CommandSpec {
  const wchar_t* words[2];  // the command's own words (second may be null)
  size_t positionalCount;   // exactly this many operands
  std::vector<const wchar_t*> valued;
  std::vector<const wchar_t*> flags;
};

bool Contains(const std::vector<const wchar_t*>& names, const std::wstring& name) {
  for (const wchar_t* candidate : names)
    if (name == candidate) return true;
  return false;
}

// Splits operands from options; false (with a message) on anything unknown.
bool ParseLine(const std::vector<std::wstring>& args, size_t start, const CommandSpec& spec, CommandLine* line,
               std::string* error) {
  for (size_t i = start; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg.size() > 2 && arg.compare(0, 2, L"--") == 0) {
      if (Contains(spec.flags, arg)) {
        line->flags.insert(arg);
      } else if (Contains(spec.valued, arg)) {
        if (i + 1 >= args.size()) {
          *error = "option " + Utf8FromWide(arg) + " needs a value";
          return false;
        }
        line->values[arg] = args[++i];
      } else {
        *error = "unknown option " + Utf8FromWide(arg);
        return false;
      }
    } else {
      line->positional.push_back(arg);
    }
  }
  return true;
}

// Names the word that chose no command, and what may stand there.
template <size_t N>
std::string UnknownCommandText(const std::vector<std::wstring>& args, const CommandSpec (&specs)[N]) {
  std::string known;
  for (const CommandSpec& spec : specs) {
    if (args[0] != spec.words[0] || spec.words[1] == nullptr) continue;
    known += (known.empty() ? "" : ", ") + Utf8FromWide(spec.words[1]);
  }
  if (known.empty()) return "unknown command \"" + Utf8FromWide(args[0]) + "\"; tarvel-sim help lists the commands";
  if (args.size() < 2) return Utf8FromWide(args[0]) + " needs one of: " + known;
  return "unknown command \"" + Utf8FromWide(args[0]) + " " + Utf8FromWide(args[1]) + "\"; " +
         Utf8FromWide(args[0]) + " takes " + known;
}

void WipeArguments(std::vector<std::wstring>& args) {
  for (std::wstring& arg : args) Wipe(arg);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  // The process's own copy of the command line may hold a PIN or password: wipe it.
  for (int i = 1; i < argc; ++i) SecureZeroMemory(argv[i], std::wcslen(argv[i]) * sizeof(wchar_t));

  const CommandSpec specs[] = {
      {{L"reset", nullptr}, 0, {}, {}},
      {{L"reader", L"add"}, 1, {L"--state"}, {}},
      {{L"key", L"insert"},
       1,
       {L"--serial", L"--label", L"--pcode", L"--user-pin", L"--so-pin", L"--total", L"--free", L"--state",
        L"--user-retries", L"--so-retries", L"--drive-id"},
       {}},
      {{L"key", L"remove"}, 1, {}, {}},
      {{L"state", nullptr}, 2, {}, {}},
      {{L"list", nullptr}, 0, {}, {}},
      {{L"fail", nullptr}, SIZE_MAX, {L"--reader", L"--count"}, {L"--clear", L"--list"}},
      {{L"log", nullptr}, SIZE_MAX, {}, {L"--clear"}},
      {{L"container", L"add"}, 2, {L"--p12", L"--password", L"--password-file", L"--spec", L"--cert"}, {}},
      {{L"container", L"list"}, 1, {}, {}},
      {{L"container", L"remove"}, 2, {}, {}},
      {{L"certs", L"register"}, 1, {L"--provider"}, {}},
      {{L"certs", L"unregister"}, 1, {L"--provider"}, {}},
      {{L"file", L"add"}, 2, {L"--size", L"--delete", L"--read", L"--write", L"--from"}, {}},
      {{L"file", L"list"}, 1, {}, {}},
      {{L"file", L"show"}, 2, {}, {}},
      {{L"file", L"remove"}, 2, {}, {}},
      {{L"clock", nullptr}, SIZE_MAX, {}, {L"--hold", L"--run"}},
      {{L"drive", L"install"}, 0, {L"--letter", L"--reader"}, {}},
      {{L"drive", L"remove"}, 0, {L"--letter"}, {}},
      {{L"skf", L"show"}, 1, {}, {}},
      {{L"skf", L"app"}, 3, {L"--admin-pin", L"--user-pin", L"--retries"}, {}},
      {{L"skf", L"file"}, 4, {}, {}},
  };

  int status = kExitUsage;
  const CommandSpec* chosen = nullptr;
  for (const CommandSpec& spec : specs) {
    if (args.empty() || args[0] != spec.words[0]) continue;
    if (spec.words[1] != nullptr && (args.size() < 2 || args[1] != spec.words[1])) continue;
    chosen = &spec;
    break;
  }
  if (chosen == nullptr) {
    bool help = !args.empty() && (args[0] == L"help" || args[0] == L"--help");
    if (help || args.empty()) {
      std::fputs(kUsage, help ? stdout : stderr);
    } else {
      std::string message = UnknownCommandText(args, specs);
      Fail(kExitUsage, message);
    }
    WipeArguments(args);
    return help ? kExitOk : kExitUsage;
  }

  CommandLine line;
  std::string error;
  size_t start = chosen->words[1] != nullptr ? 2 : 1;
  if (!ParseLine(args, start, *chosen, &line, &error)) {
    status = Fail(kExitUsage, error);
  } else if (chosen->positionalCount != SIZE_MAX && line.positional.size() != chosen->positionalCount) {
    status = Fail(kExitUsage, "wrong number of operands; see tarvel-sim help");
  } else {
    Store store(DefaultStoreDirectory());
    std::wstring command = chosen->words[0];
    std::wstring sub = chosen->words[1] != nullptr ? chosen->words[1] : L"";
    if (command == L"reset") status = CommandReset(store, line);
    else if (command == L"reader") status = CommandReaderAdd(store, line);
    else if (command == L"key" && sub == L"insert") status = CommandKeyInsert(store, line);
    else if (command == L"key") status = CommandKeyRemove(store, line);
    else if (command == L"state") status = CommandState(store, line);
    else if (command == L"list") status = CommandList(store, line);
    else if (command == L"fail") status = CommandFail(store, line);
    else if (command == L"log") status = CommandLog(store, line);
    else if (command == L"container" && sub == L"add") status = CommandContainerAdd(store, line);
    else if (command == L"container" && sub == L"list") status = CommandContainerList(store, line);
    else if (command == L"container") status = CommandContainerRemove(store, line);
    else if (command == L"certs" && sub == L"register") status = CommandCertsRegister(store, line);
    else if (command == L"certs") status = CommandCertsUnregister(store, line);
    else if (command == L"file" && sub == L"add") status = CommandFileAdd(store, line);
    else if (command == L"file" && sub == L"list") status = CommandFileList(store, line);
    else if (command == L"file" && sub == L"show") status = CommandFileShow(store, line);
    else if (command == L"file") status = CommandFileRemove(store, line);
    else if (command == L"clock") status = CommandClock(store, line);
    else if (command == L"drive" && sub == L"install") status = CommandDriveInstall(store, line);
    else if (command == L"drive") status = CommandDriveRemove(store, line);
    else if (command == L"skf" && sub == L"show") status = CommandSkfShow(store, line);
    else if (command == L"skf" && sub == L"app") status = CommandSkfApp(store, line);
    else if (command == L"skf") status = CommandSkfFileShow(store, line);
  }
  for (auto& [option, value] : line.values) Wipe(value);
  WipeArguments(args);
  return status;
}
