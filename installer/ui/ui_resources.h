// Identifiers of the installer's dialogs, controls and icon, shared by the resource script and the code.
#pragma once

#define IDD_REBOOT 101
#define IDD_FAILURE 106
#define IDD_PROGRESS 109
#define IDI_PACKAGE 112

#define IDC_REBOOT_NOW 1000
#define IDC_SECONDS_LEFT 1004
#define IDC_PROCEED 1007
#define IDC_CANCEL_PACKAGE 1008
#define IDC_ROLLBACK 1009
#define IDC_RESTART_IN 1017
#define IDC_PROGRESS_ICON 1021
#define IDC_SECONDS 1022
#define IDC_STATUS 1023
#define IDC_DETAIL 1024
#define IDC_REBOOT_TEXT 1025
#define IDC_FAILURE_TEXT 1026

// Strings of the program's string table that the windows load by their string id.
#define IDS_REBOOT_PACKAGE_DONE 26
#define IDS_REBOOT_ROUNDS_LEFT 27
#define IDS_CONFIGURING_ENGINE_DETAIL 28
#define IDS_CONTINUING 29
#define IDS_PREPARING_NEXT_STEP 30
#define IDS_CONFIGURING_ENGINE 31
#define IDS_PRODUCT_CANCELLED 37
#define IDS_PRODUCT_FAILED 38
