// The commands of tarvel-sim, one file per noun (reader_commands.cpp,
// key_commands.cpp, ...). Each takes its parsed arguments and returns the
// exit status: 0 on success, otherwise it has written a message to
// standard error.
#pragma once

#include "store/store.h"
#include "tool/command_line.h"

namespace sim {

// store_commands.cpp
int CommandReset(Store& store, const CommandLine& line);
int CommandList(Store& store, const CommandLine& line);
// reader_commands.cpp
int CommandReaderAdd(Store& store, const CommandLine& line);
int CommandState(Store& store, const CommandLine& line);
// key_commands.cpp
int CommandKeyInsert(Store& store, CommandLine& line);  // wipes the PIN values it read
int CommandKeyRemove(Store& store, const CommandLine& line);
// fault_commands.cpp
int CommandFail(Store& store, const CommandLine& line);  // also fail --list, the entry names
// log_commands.cpp
int CommandLog(Store& store, const CommandLine& line);
// container_commands.cpp
int CommandContainerAdd(Store& store, const CommandLine& line);
int CommandContainerList(Store& store, const CommandLine& line);
int CommandContainerRemove(Store& store, const CommandLine& line);
// certs_commands.cpp
int CommandCertsRegister(Store& store, const CommandLine& line);
int CommandCertsUnregister(Store& store, const CommandLine& line);
// file_commands.cpp
int CommandFileAdd(Store& store, const CommandLine& line);
int CommandFileList(Store& store, const CommandLine& line);
int CommandFileShow(Store& store, const CommandLine& line);
int CommandFileRemove(Store& store, const CommandLine& line);
// drive_commands.cpp
int CommandDriveInstall(Store& store, const CommandLine& line);
int CommandDriveRemove(Store& store, const CommandLine& line);
int CommandClock(Store& store, const CommandLine& line);
// skf_commands.cpp
int CommandSkfShow(Store& store, const CommandLine& line);
int CommandSkfApp(Store& store, CommandLine& line);  // wipes the PIN values it read
int CommandSkfFileShow(Store& store, const CommandLine& line);
// The SKF application a new key comes with: "qzlo", with the PINs of the
// SkfAdminPin and SkfUserPin settings of install-prefix.sh. False when
// hashing the PINs failed.
bool AddDefaultSkfApplication(Key* key);

}  // namespace sim
