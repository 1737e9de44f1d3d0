// Key files, the user identifier and the DSN text.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/key_file.h"

using activex::CallNumber;
using activex::CallText;
using ops::FrontEnd;

// Passes no key index or access right, unlike ZCOMCreateFile, so both are settled inside the
// operation.
STDMETHODIMP CZTarvel::CreateKeyFile(LONG nFileId, LONG nSize, LONG* lState) {
  return CallNumber(lState, ops::CreateKeyFile, nFileId, nSize);
}

STDMETHODIMP CZTarvel::DeleteKeyFile(LONG nFileId, BSTR szRightPin, LONG* lState) {
  return CallNumber(lState, ops::DeleteKeyFile, nFileId, szRightPin);
}

STDMETHODIMP CZTarvel::ZCOMCreateFile(LONG lKeyIndex, LONG lFileID, LONG lWRRight, LONG lFileSize, LONG* lSate) {
  return CallNumber(lSate, ops::CreateFileAt, lKeyIndex, lFileID, lWRRight, lFileSize);
}

// Reading and writing by index are told the front end; creating, deleting and sizing are not. Keep
// the same value in both, so that a script reads under the front end it wrote with.
STDMETHODIMP CZTarvel::ZCOMReadFile(LONG lKeyIndex, LONG lFileID, BSTR szRightPin, LONG lReadPos, LONG lReadSize,
                                    BSTR* pszReadCont) {
  return CallText(pszReadCont, ops::ReadFileAt, FrontEnd::kActiveX, lKeyIndex, lFileID, szRightPin, lReadPos,
                  lReadSize);
}

STDMETHODIMP CZTarvel::ZCOMWriteFile(LONG lKeyIndex, LONG lFileID, BSTR szRightPin, LONG lWritePos,
                                     BSTR szWrightContent, LONG* lState) {
  return CallNumber(lState, ops::WriteFileAt, FrontEnd::kActiveX, lKeyIndex, lFileID, szRightPin, lWritePos,
                    szWrightContent);
}

STDMETHODIMP CZTarvel::ZCOMDelFile(LONG lKeyIndex, LONG lFileID, BSTR szRightPin, LONG* lState) {
  return CallNumber(lState, ops::DeleteFileAt, lKeyIndex, lFileID, szRightPin);
}

STDMETHODIMP CZTarvel::ZCOMGetFileSize(LONG lKeyIndex, LONG lFileID, LONG* plState) {
  return CallNumber(plState, ops::GetFileSizeAt, lKeyIndex, lFileID);
}

// Only the HRESULT tells the outcome.
STDMETHODIMP CZTarvel::ZWWriteSection(BSTR pbSection, LONG SectionLen) {
  // The method has no out argument, so this local takes the number that CallNumber stores, and the
  // value is dropped on return.
  LONG unused = 0;
  return CallNumber(&unused, ops::WriteSection, pbSection, SectionLen);
}

// Runs an operation of its own with the arguments of ZWWriteSection. A change meant for both
// methods has to be checked in WriteSection and WriteSectionDQ.
STDMETHODIMP CZTarvel::ZWWriteSectionDQ(BSTR pbSection, LONG SectionLen, LONG* lState) {
  return CallNumber(lState, ops::WriteSectionDQ, pbSection, SectionLen);
}

STDMETHODIMP CZTarvel::ZWReadSection(BSTR* pbSection) { return CallText(pbSection, ops::ReadSection); }

// The password goes first and the identifier second, both as BSTR; swapped, the identifier would
// be used as the password.
STDMETHODIMP CZTarvel::setUserID(BSTR keypassword, BSTR userid, LONG* m_Result) {
  return CallNumber(m_Result, ops::SetUserId, keypassword, userid);
}

// Reading the identifier takes the password as well.
STDMETHODIMP CZTarvel::getUserID(BSTR keypassword, BSTR* userid) {
  return CallText(userid, ops::GetUserId, keypassword);
}
