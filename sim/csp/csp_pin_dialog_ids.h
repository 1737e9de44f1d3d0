// Resource identifiers of the CSP's PIN dialog (csp_pin_dialog.rc).
#pragma once

#define IDD_CSP_PIN 101
#define IDC_CSP_PIN_PROMPT 1001
#define IDC_CSP_PIN_BOX 1002
