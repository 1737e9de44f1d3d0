// Resource identifiers of the product DLL.
#pragma once

#define IDS_CSP_NAME 180
#define IDS_DRIVER_VERSION 181
#define IDS_TOKEN_LIBRARY 65531

#define IDR_APPID_SCRIPT 101
#define IDR_CLASS_SCRIPT 103

#define IDD_PIN_ENTRY 201
#define IDD_PIN_ENTRY_ALT 202
#define IDD_CERT_CHOOSER 203
