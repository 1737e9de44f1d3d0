// Entry points the simulator does not implement (yet): each answers
// kStatusNotSupported, changes nothing, and is logged and can be made to
// fail like any other. An entry point that gets an implementation moves out
// of this file into the file of its family.
#include "zs/library_state.h"
#include "zs/zs_exports.h"

using namespace sim;

namespace {

ZSTATUS NotSupported(const char* entry) {
  return RunCall(entry, "", "", [](Call&) { return kStatusNotSupported; });
}

}  // namespace

// Never called by the system; their arguments are not known.
#define SIM_NOT_SUPPORTED(name) \
  extern "C" ZSTATUS name() { return NotSupported(#name); }
SIM_NOT_SUPPORTED(ZSErase)
SIM_NOT_SUPPORTED(ZSWriteLabel)
SIM_NOT_SUPPORTED(ZSWaitForDevEvent)
SIM_NOT_SUPPORTED(ZSSetDevChgEvent)
SIM_NOT_SUPPORTED(ZSSetDevChgEventParam)
SIM_NOT_SUPPORTED(ZSWritePCODE)
SIM_NOT_SUPPORTED(ZSGetContainerParam)
SIM_NOT_SUPPORTED(ZSDelContainerItem)
SIM_NOT_SUPPORTED(ZSCreatApp)
SIM_NOT_SUPPORTED(ZSSelectApp)
SIM_NOT_SUPPORTED(ZSCloseApp)
SIM_NOT_SUPPORTED(ZSDeleteApp)
SIM_NOT_SUPPORTED(ZSListApp)
SIM_NOT_SUPPORTED(ZSGetHWApp)
SIM_NOT_SUPPORTED(ZSWriteCert)
SIM_NOT_SUPPORTED(ZSGetCertExtInfo)
SIM_NOT_SUPPORTED(ZSRegistCertByReaderName)
SIM_NOT_SUPPORTED(ZSRegistCertByData)
SIM_NOT_SUPPORTED(ZSUnRegistAllCert)
SIM_NOT_SUPPORTED(ZSUnRegistCertByData)
SIM_NOT_SUPPORTED(ZSClearPin)
SIM_NOT_SUPPORTED(ZSGetUserPinRetryNum)
SIM_NOT_SUPPORTED(ZSGetSOPinRetryNum)
SIM_NOT_SUPPORTED(ZSGetUserPinRetryNumEx)
SIM_NOT_SUPPORTED(ZSGetSOPinRetryNumEx)
SIM_NOT_SUPPORTED(ZSReset)
SIM_NOT_SUPPORTED(ZSGenRSA)
SIM_NOT_SUPPORTED(ZSGenRSASoft)
SIM_NOT_SUPPORTED(ZSImportRSA)
SIM_NOT_SUPPORTED(ZSRSADecryptSoft)
SIM_NOT_SUPPORTED(ZSHashPadding)
SIM_NOT_SUPPORTED(ZSRSASignSoft)
SIM_NOT_SUPPORTED(ZSWriteKey)
SIM_NOT_SUPPORTED(ZSSymEcb)
SIM_NOT_SUPPORTED(ZSSymSessionEcb)
SIM_NOT_SUPPORTED(ZSGenRandom)
SIM_NOT_SUPPORTED(ZSRSAPad)
SIM_NOT_SUPPORTED(ZSDESEcb)
SIM_NOT_SUPPORTED(ZSDESCbc)
SIM_NOT_SUPPORTED(ZSSCB2Cbc)
SIM_NOT_SUPPORTED(ZSSHA1)
SIM_NOT_SUPPORTED(ZSMD5)
SIM_NOT_SUPPORTED(ZSHashInit)
SIM_NOT_SUPPORTED(ZSHashUpdate)
SIM_NOT_SUPPORTED(ZSHashFinal)
SIM_NOT_SUPPORTED(ZSGetDeviceInfo)
SIM_NOT_SUPPORTED(ZSGetChangePINFlage)
SIM_NOT_SUPPORTED(ZSSymInit)
SIM_NOT_SUPPORTED(ZSSymUpdate)
SIM_NOT_SUPPORTED(ZSSymFinal)
SIM_NOT_SUPPORTED(ZSFormatEx2)
#undef SIM_NOT_SUPPORTED

