// What a site may do with the key: every method of the object falls into one
// class (docs/methods.md lists the same). The first consent of a site grants
// reading and using; managing needs a second grant of its own for the site;
// erasing is asked for every time. Names are matched without regard to case,
// as the host matches them.
'use strict';

const METHOD_CLASSES = {
  // Device information, certificates and their fields, the selection.
  reading: [
    'GetDeviceCount', 'getKeySN', 'tarvel', 'CheckKeyWorkStatus', 'initKeyEx', 'ZCOMGetKeyLabel', 'ZCOMGetPCode',
    'ZCOMGetTotalSize', 'ZCOMGetFreeSize', 'ZCOMGetKeySerial', 'GetFirstKeySN', 'ZCOMGetFileSize', 'test',
    'ZWReadSection', 'ZCOMGetContainNum', 'ZCOMGetContainName', 'ZCOMListContainers', 'ZCOMReadCert', 'ZCOMCertLen',
    'GetCertCN', 'ZCOMGetCertCN', 'ZCOMGetCertVersion', 'ZCOMGetSTime', 'ZCOMGetETime', 'ZCOMGetCertIssuer',
    'ZCOMGetCertE', 'ZCOMGetCertOU', 'ZCOMGetCertO', 'ZCOMGetCertL', 'ZCOMGetCertS', 'ZCOMGetCertC',
    'ZCOMExportRSAPubKey', 'ZCOMRSAEncryptSoft', 'ZCOMRSAVerifySoft', 'ZCOMHashAlg', 'ZWGetCspName',
    'GetUkeyDriveVersion', 'getRealTime', 'getCertInfo', 'getVersion', 'getSerialNumber', 'getSTime', 'getETime',
    'getPublicKey', 'getContainerNameByDN', 'getHardId', 'getCertFile', 'EnumKey', 'ReadBuffer',
  ],
  // PIN checks, signing, decryption, reading what a PIN guards: the key's
  // own PIN rules apply.
  using: [
    'ZCOMCheckUserPin', 'ZCOMCheckAdminPin', 'CheckUserPin', 'VerifyUserPin', 'ZCOMReadFile', 'getUserID',
    'ZCOMRSAEnCrypt', 'ZCOMRSADeCrypt', 'ZCOMRSASign', 'ZCOMRSAVerify', 'Sign', 'ZWSSLClear', 'ZWSSLClearXs',
    'ZWSSLClearXsDQ',
  ],
  // Writing and deleting files, containers, key pairs, certificates, labels,
  // DSN texts, the key's clock; PIN changes and unblocking.
  managing: [
    'ZCOMChangeUserPin', 'ZCOMUnlockUserPin', 'ZCOMChangeAdminPin', 'ChangeUserPin', 'ZCOMWriteKeySerial',
    'ZCOMCreateFile', 'ZCOMWriteFile', 'ZCOMDelFile', 'CreateKeyFile', 'DeleteKeyFile', 'WriteKeyFile',
    'ZWWriteSection', 'ZWWriteSectionDQ', 'setUserID', 'ZCOMCreateContain', 'ZCOMDelContain', 'ZCOMImportCert',
    'ZCOMImportCertByData', 'ZCOMZSGenRSA', 'SetTime', 'DeleteConInIE', 'DelOldCert', 'WriteBuffer',
  ],
  // Wiping what cannot be restored.
  erasing: ['initKey', 'ZCOMFormatKey', 'destoryKey', 'CertGrant'],
};

// What the erasing methods take away, as the consent window says it.
const ERASING_LOSSES = {
  initKey: 'every container of the first key: its key pairs and certificates',
  ZCOMFormatKey: 'everything on the key: its containers, key pairs, certificates, files and DSN text',
  destoryKey: 'the key\'s SKF application with all its files and keys',
  CertGrant: 'every container of every key of that product: their key pairs and certificates',
};

// lower-case name -> {name, kind}
const METHODS_BY_NAME = new Map();
for (const kind of Object.keys(METHOD_CLASSES))
  for (const name of METHOD_CLASSES[kind]) METHODS_BY_NAME.set(name.toLowerCase(), {name, kind});

// The method a page named, in the object's own spelling, with its class; null
// for a name the object does not have.
function methodOf(name) {
  return METHODS_BY_NAME.get(String(name).toLowerCase()) || null;
}
