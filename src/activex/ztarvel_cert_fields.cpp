// Certificate fields. GetCertCN and ZCOMGetCertCN are two names of one method.
#include "activex/result_forms.h"
#include "activex/ztarvel.h"
#include "ops/cert_fields.h"

using activex::CallText;

// CallText takes the out pointer first, then the operation, then the script's arguments, while the
// method itself has the result last. The certificate comes from the script as text, so no key
// index is needed.
STDMETHODIMP CZTarvel::GetCertCN(BSTR szCertData, BSTR* pbCertCN) {
  return CallText(pbCertCN, ops::GetCertCN, szCertData);
}
// Calls the same operation as GetCertCN; changing only one of the two would make their answers
// differ.
STDMETHODIMP CZTarvel::ZCOMGetCertCN(BSTR szCertData, BSTR* pbCertCN) {
  return CallText(pbCertCN, ops::GetCertCN, szCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertVersion(BSTR szCertData, BSTR* pbCertVersion) {
  return CallText(pbCertVersion, ops::GetCertVersion, szCertData);
}
// STime is the start of the validity period and ETime, in the next method, its end.
STDMETHODIMP CZTarvel::ZCOMGetSTime(BSTR szCertData, BSTR* pbSTime) {
  return CallText(pbSTime, ops::GetCertValidFrom, szCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetETime(BSTR szCertData, BSTR* pbETime) {
  return CallText(pbETime, ops::GetCertValidTo, szCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertIssuer(BSTR szCertData, BSTR* pbIssuer) {
  return CallText(pbIssuer, ops::GetCertIssuer, szCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertE(BSTR szCertData, BSTR* pbstrCertE) {
  return CallText(pbstrCertE, ops::GetCertEmail, szCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertOU(BSTR bstrCertData, BSTR* pbstrCertOU) {
  return CallText(pbstrCertOU, ops::GetCertOU, bstrCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertO(BSTR bstrCertData, BSTR* pbstrCertO) {
  return CallText(pbstrCertO, ops::GetCertO, bstrCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertL(BSTR bstrCertData, BSTR* pbstrCertL) {
  return CallText(pbstrCertL, ops::GetCertL, bstrCertData);
}
STDMETHODIMP CZTarvel::ZCOMGetCertS(BSTR bstrCertData, BSTR* pbstrCertS) {
  return CallText(pbstrCertS, ops::GetCertS, bstrCertData);
}
// The input is called bstrCertC but takes the place that the certificate data has in the methods
// above; the result goes to pbstrCertC.
STDMETHODIMP CZTarvel::ZCOMGetCertC(BSTR bstrCertC, BSTR* pbstrCertC) {
  return CallText(pbstrCertC, ops::GetCertC, bstrCertC);
}
