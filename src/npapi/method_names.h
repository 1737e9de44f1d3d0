// The 48 method names the plug-in's scriptable object knows: 47 operations
// and the test method Func. Names are case-sensitive and published.
#pragma once

#include <cstddef>

#include "npapi/npapi_types.h"

namespace npapi {

#define TARVEL_PLUGIN_METHODS(X) \
  X(Func)                        \
  X(GetDeviceCount)              \
  X(ZCOMGetKeyLabel)             \
  X(ZCOMGetPCode)                \
  X(ZCOMGetKeySerial)            \
  X(ZCOMGetTotalSize)            \
  X(ZCOMGetFreeSize)             \
  X(ZCOMCreateFile)              \
  X(ZCOMWriteFile)               \
  X(ZCOMReadFile)                \
  X(ZCOMDelFile)                 \
  X(ZCOMGetFileSize)             \
  X(ZCOMCheckUserPin)            \
  X(ZCOMWriteKeySerial)          \
  X(getKeySN)                    \
  X(ZCOMUnlockUserPin)           \
  X(ZCOMChangeUserPin)           \
  X(ZCOMReadCert)                \
  X(ZCOMGetContainNum)           \
  X(ZCOMListContainers)          \
  X(ZCOMGetCertCN)               \
  X(ZCOMGetCertIssuer)           \
  X(ZCOMGetSTime)                \
  X(ZCOMGetETime)                \
  X(ZCOMGetCertE)                \
  X(ZCOMGetCertOU)               \
  X(ZCOMGetCertO)                \
  X(ZCOMGetCertL)                \
  X(ZCOMGetCertS)                \
  X(ZCOMGetCertC)                \
  X(ZCOMRSAEnCrypt)              \
  X(ZCOMRSADeCrypt)              \
  X(ZCOMRSASign)                 \
  X(ZCOMRSAVerify)               \
  X(ZCOMRSAEncryptSoft)          \
  X(ZCOMRSAVerifySoft)           \
  X(ZCOMExportRSAPubKey)         \
  X(ZCOMHashAlg)                 \
  X(ZCOMZSGenRSA)                \
  X(ZCOMImportCert)              \
  X(ZCOMImportCertByData)        \
  X(ZCOMCreateContain)           \
  X(ZCOMDelContain)              \
  X(CheckKeyWorkStatus)          \
  X(EnumKey)                     \
  X(WriteBuffer)                 \
  X(ReadBuffer)                  \
  X(destoryKey)

enum class MethodId : size_t {
#define TARVEL_METHOD_ENUM(name) name,
  TARVEL_PLUGIN_METHODS(TARVEL_METHOD_ENUM)
#undef TARVEL_METHOD_ENUM
      kCount
};

constexpr size_t kMethodCount = static_cast<size_t>(MethodId::kCount);
static_assert(kMethodCount == 48);

inline constexpr const char* kMethodNames[kMethodCount] = {
#define TARVEL_METHOD_NAME(name) #name,
    TARVEL_PLUGIN_METHODS(TARVEL_METHOD_NAME)
#undef TARVEL_METHOD_NAME
};

// The browser's identifiers of the names, index-aligned with MethodId.
// Process-wide; every new instance obtains them afresh. An entry stays null
// when the browser gave no identifier, and a null entry names no method.
extern NPIdentifier MethodIds[kMethodCount];

void ObtainMethodIds();
// The method an identifier names; false when it names none of the 48.
bool FindMethodId(NPIdentifier name, MethodId& id);

}  // namespace npapi
