// The scriptable object of Internet Explorer pages: the coclass ZTarvel with
// its dual interface IZTarvel. Each method is a thin front for one script
// operation (ops/); the adapter files ztarvel_<family>.cpp convert the BSTR
// arguments and turn the operation's outcome into the method's result.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "com/dispatch.h"
#include "com/safety.h"
#include "com/site.h"
#include "tarvel_idl.h"

// The script object declares no fields: key indexes, names and PINs come in with each call, and
// results leave through the last argument. The methods marked override take their vtable slots
// from IZTarvel, so their order here is free, but a signature that differs from the interface does
// not compile. A new interface needs both a base here and a line in InterfaceFor, or
// QueryInterface cannot find it.
class CZTarvel : public com::TypeInfoDispatch<IZTarvel, &IID_IZTarvel>,
                 public com::ObjectWithSite,
                 public com::ObjectSafety<CZTarvel> {
 public:
  // The interface map: IZTarvel (also IUnknown), IDispatch, IObjectWithSite,
  // IObjectSafety. No AddRef; null for any other interface.
  void* InterfaceFor(REFIID iid);

  // The methods by operation family, each family in its adapter file
  // (ztarvel_<family>.cpp: device_info, pin, key_file, container,
  // cert_fields, rsa, workstation, key_clock, cert_store, skf); test,
  // WriteKeyFile, DeleteConInIE and DelOldCert in ztarvel_fixed.cpp.

  // Device information and status
  STDMETHODIMP GetDeviceCount(LONG* nCount) override;
  STDMETHODIMP getKeySN(BSTR* pszKeysn) override;
  STDMETHODIMP tarvel(LONG* lState) override;
  STDMETHODIMP CheckKeyWorkStatus(LONG* lState) override;
  STDMETHODIMP initKey(LONG* lState) override;
  // The flag goes unchanged to an operation of its own, ops::InitKeyEx; initKey does not come here
  // with a default flag.
  STDMETHODIMP initKeyEx(LONG lflag, LONG* lState) override;
  // The ZCOM methods of this group name the key by lKeyIndex, which reaches the operation as the
  // script gave it; the adapter neither checks nor shifts it.
  STDMETHODIMP ZCOMGetKeyLabel(LONG lKeyIndex, BSTR* pszKeyLabel) override;
  STDMETHODIMP ZCOMGetPCode(LONG lKeyIndex, LONG* lKeyPcode) override;
  STDMETHODIMP ZCOMGetTotalSize(LONG lKeyIndex, LONG* lTotalSize) override;
  STDMETHODIMP ZCOMGetFreeSize(LONG lKeyIndex, LONG* lFreeSize) override;
  STDMETHODIMP ZCOMGetKeySerial(LONG lKeyIndex, BSTR* pszKeyserial) override;
  STDMETHODIMP ZCOMFormatKey(LONG lKeyIndex, BSTR szUserPin, LONG* lState) override;
  STDMETHODIMP ZCOMWriteKeySerial(LONG lKeyIndex, BSTR szKeySerial, LONG* lState) override;
  // Goes by a CSP name where its neighbours use a key index. The answer is one BSTR, so a script
  // gets a single text and not an array.
  STDMETHODIMP GetFirstKeySN(BSTR szCSPName, BSTR* pszSNList) override;
  STDMETHODIMP CertGrant(BSTR szCSPName, BSTR szUserPin, LONG* pulSucceed) override;

  // PIN
  STDMETHODIMP CheckUserPin(BSTR pbUserPin, LONG* lState) override;
  STDMETHODIMP ChangeUserPin(BSTR pbInputOldPin, BSTR pbInputNewPin, LONG* lState) override;
  // Takes no PIN from the script, unlike CheckUserPin: the operation is called without arguments.
  STDMETHODIMP VerifyUserPin(LONG* lState) override;
  // Besides the HRESULT there is one number, and lRetryNum receives it as the operation gives it.
  // Look in ops::ChangeUserPinAt for what its values mean before relying on the name.
  STDMETHODIMP ZCOMChangeUserPin(LONG lKeyIndex, BSTR szOldUserPin, BSTR szNewUserPin, LONG* lRetryNum) override;
  STDMETHODIMP ZCOMCheckUserPin(LONG lKeyIndex, BSTR szUserPin, LONG* lRetryNum) override;
  STDMETHODIMP ZCOMUnlockUserPin(LONG lKeyIndex, BSTR szAdminPin, BSTR szNewUserPin, LONG* lRetryNum) override;
  STDMETHODIMP ZCOMChangeAdminPin(LONG lKeyIndex, BSTR szOldAdminPin, BSTR szNewAdminPin, LONG* lRetryNum) override;
  STDMETHODIMP ZCOMCheckAdminPin(LONG lKeyIndex, BSTR szAdminPin, LONG* lRretryNum) override;

  // Key files
  STDMETHODIMP CreateKeyFile(LONG nFileId, LONG nSize, LONG* lState) override;
  STDMETHODIMP DeleteKeyFile(LONG nFileId, BSTR szRightPin, LONG* lState) override;
  // Writes nothing: the file number, data and PIN are ignored and the number is 0. ZCOMWriteFile
  // is the method that passes its data to a write operation by file ID.
  STDMETHODIMP WriteKeyFile(LONG nFileId, BSTR pbData, BSTR szRightPin, LONG* lState) override;
  STDMETHODIMP test() override;
  // Has no number result; a script that needs one calls ZWWriteSectionDQ, which takes the same
  // section and length.
  STDMETHODIMP ZWWriteSection(BSTR pbSection, LONG SectionLen) override;
  STDMETHODIMP ZWWriteSectionDQ(BSTR pbSection, LONG SectionLen, LONG* lState) override;
  STDMETHODIMP ZWReadSection(BSTR* pbSection) override;
  // Four LONG inputs stand in a row: key, file, right, size. The compiler cannot tell them apart,
  // so the order has to be kept by hand in each layer.
  STDMETHODIMP ZCOMCreateFile(LONG lKeyIndex, LONG lFileID, LONG lWRRight, LONG lFileSize, LONG* lSate) override;
  STDMETHODIMP ZCOMReadFile(LONG lKeyIndex, LONG lFileID, BSTR szRightPin, LONG lReadPos, LONG lReadSize,
                            BSTR* pszReadCont) override;
  // Takes a start position but no length, unlike ZCOMReadFile; the operation gets only the text
  // itself.
  STDMETHODIMP ZCOMWriteFile(LONG lKeyIndex, LONG lFileID, BSTR szRightPin, LONG lWritePos, BSTR szWrightContent,
                             LONG* lState) override;
  STDMETHODIMP ZCOMDelFile(LONG lKeyIndex, LONG lFileID, BSTR szRightPin, LONG* lState) override;
  // In spite of its name, plState receives the outcome of ops::GetFileSizeAt.
  STDMETHODIMP ZCOMGetFileSize(LONG lKeyIndex, LONG lFileID, LONG* plState) override;
  STDMETHODIMP setUserID(BSTR keypassword, BSTR userid, LONG* m_Result) override;
  STDMETHODIMP getUserID(BSTR keypassword, BSTR* userid) override;

  // Containers and on-key certificates
  STDMETHODIMP ZCOMGetContainNum(LONG lKeyIndex, LONG* lContainNum) override;
  STDMETHODIMP ZCOMGetContainName(LONG lKeyIndex, LONG lContainIndex, BSTR* pszContainName) override;
  STDMETHODIMP ZCOMCreateContain(LONG lKeyIndex, BSTR szContainName, LONG* lState) override;
  STDMETHODIMP ZCOMDelContain(LONG lKeyIndex, BSTR szContainName, LONG* lState) override;
  // The certificate is given as a path here and as the data itself in ZCOMImportCertByData. In
  // both, the password comes before the certificate.
  STDMETHODIMP ZCOMImportCert(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szCertPSW, BSTR szCertPath,
                              LONG* lState) override;
  // The certificate is chosen by lKeyUsage, while the import methods take lKeySpec. The adapters
  // convert neither into the other, so do not assume that the two share their values.
  STDMETHODIMP ZCOMReadCert(LONG lKeyIndex, BSTR szContainName, LONG lKeyUsage, BSTR* pszCertData) override;
  STDMETHODIMP ZCOMCertLen(LONG lKeyIndex, BSTR szContainName, LONG lKeyUsage, LONG* lCertLen) override;
  STDMETHODIMP ZCOMListContainers(LONG lKeyIndex, BSTR* szContainerList) override;
  STDMETHODIMP ZCOMImportCertByData(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szCertPW, BSTR bstrCertData,
                                    LONG* plState) override;

  // RSA and hash
  STDMETHODIMP ZCOMRSAEnCrypt(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR origData,
                              BSTR* cryptData) override;
  STDMETHODIMP ZCOMRSADeCrypt(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR cryptData,
                              BSTR* origData) override;
  STDMETHODIMP ZCOMExportRSAPubKey(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR* RSAPubKey) override;
  STDMETHODIMP ZCOMHashAlg(BSTR szSourData, LONG hashAlgID, BSTR* szDestData) override;
  STDMETHODIMP ZCOMZSGenRSA(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, LONG* lState) override;
  STDMETHODIMP ZCOMRSAEncryptSoft(BSTR szOrigData, BSTR szRSAPubKey, BSTR* szCryptData) override;
  STDMETHODIMP ZCOMRSASign(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szOrigData,
                           BSTR* szSignData) override;
  // Gives back a text, not a yes or no. The operation gets the signature but no expected text, so
  // comparing szOrigData with what should have been signed is left to the caller.
  STDMETHODIMP ZCOMRSAVerify(LONG lKeyIndex, BSTR szContainName, LONG lKeySpec, BSTR szSignData,
                             BSTR* szOrigData) override;
  STDMETHODIMP ZCOMRSAVerifySoft(BSTR szSignData, BSTR szRSAPubKey, BSTR* szOrigData) override;

  // Workstation maintenance
  STDMETHODIMP ZWSSLClear() override;
  STDMETHODIMP ZWSSLClearXs(LONG Stime) override;
  // Has the argument of ZWSSLClearXs and adds a number result.
  STDMETHODIMP ZWSSLClearXsDQ(LONG Stime, LONG* lState) override;
  STDMETHODIMP ZWGetCspName(BSTR* pbCspName) override;
  STDMETHODIMP GetUkeyDriveVersion(BSTR* pszUkeyDriveVersion) override;

  // Key clock
  STDMETHODIMP SetTime(BSTR szSOPin, BSTR szInTime, LONG* retCode) override;
  STDMETHODIMP getRealTime(BSTR* time) override;

  // Certificate store by subject
  STDMETHODIMP getHardId(BSTR pbDN, BSTR* pbHardID) override;
  // Here pbDN is the result, while in the other methods of this group it is the subject text to
  // look for.
  STDMETHODIMP getCertInfo(BSTR* pbDN) override;
  STDMETHODIMP getVersion(BSTR pbDN, BSTR* pbCertVersion) override;
  STDMETHODIMP getSerialNumber(BSTR pbDN, BSTR* pbSerialNumber) override;
  STDMETHODIMP getSTime(BSTR pbDN, BSTR* pbSTime) override;
  STDMETHODIMP getETime(BSTR pbDN, BSTR* pbETime) override;
  STDMETHODIMP Sign(BSTR pbDN, BSTR pbNeedSign, BSTR* pbBySigned) override;
  STDMETHODIMP getPublicKey(BSTR pbDN, BSTR* pbPubKey) override;
  STDMETHODIMP getCertFile(BSTR pbDN, BSTR* pbCertFile) override;
  // A 0 from this method or from DelOldCert does not mean that something was deleted, since both
  // have an empty body.
  STDMETHODIMP DeleteConInIE(BSTR szConNameIE, LONG* lState) override;
  STDMETHODIMP DelOldCert(BSTR pbDN, LONG* lState) override;
  STDMETHODIMP getContainerNameByDN(BSTR pbDN, BSTR* pbContainerName) override;

  // SKF keys
  STDMETHODIMP EnumKey(BSTR* m_Serial) override;
  // The serial number, file name and data are inputs, though they come as BSTR pointers; a null
  // pointer counts as a null text. Only m_Result is written.
  STDMETHODIMP WriteBuffer(BSTR* m_StrSN, BSTR* m_StrFileName, BSTR* m_StrData, LONG* m_Result) override;
  // After a failure FileContent holds the status in decimal, so read the HRESULT first: a file
  // with the text "5" and a status of 5 look the same in FileContent.
  STDMETHODIMP ReadBuffer(BSTR* m_StrSN, BSTR* m_StrFileName, BSTR* FileContent) override;
  // The spelling belongs to the interface. Scripts call by name through IDispatch, so correcting
  // it would break them.
  STDMETHODIMP destoryKey(BSTR* m_StrSN, LONG* m_Result) override;

  // Certificate fields
  STDMETHODIMP GetCertCN(BSTR szCertData, BSTR* pbCertCN) override;
  STDMETHODIMP ZCOMGetCertCN(BSTR szCertData, BSTR* pbCertCN) override;
  STDMETHODIMP ZCOMGetCertVersion(BSTR szCertData, BSTR* pbCertVersion) override;
  STDMETHODIMP ZCOMGetSTime(BSTR szCertData, BSTR* pbSTime) override;
  STDMETHODIMP ZCOMGetETime(BSTR szCertData, BSTR* pbETime) override;
  STDMETHODIMP ZCOMGetCertIssuer(BSTR szCertData, BSTR* pbIssuer) override;
  STDMETHODIMP ZCOMGetCertE(BSTR szCertData, BSTR* pbstrCertE) override;
  STDMETHODIMP ZCOMGetCertOU(BSTR bstrCertData, BSTR* pbstrCertOU) override;
  STDMETHODIMP ZCOMGetCertO(BSTR bstrCertData, BSTR* pbstrCertO) override;
  STDMETHODIMP ZCOMGetCertL(BSTR bstrCertData, BSTR* pbstrCertL) override;
  STDMETHODIMP ZCOMGetCertS(BSTR bstrCertData, BSTR* pbstrCertS) override;
  STDMETHODIMP ZCOMGetCertC(BSTR bstrCertC, BSTR* pbstrCertC) override;

 protected:
  // The constructor and destructor are protected: the object is created as a derived class,
  // com::ComObject in the module, and code that holds a CZTarvel pointer cannot delete it.
  CZTarvel() = default;
  ~CZTarvel() override = default;
};
