// Control identifiers of the dialog templates.
#pragma once

#define IDC_PIN_BOX 201
#define IDC_CERT_LIST 203
