// Identifiers of Probix's resources: the dialog templates of the three pages, their controls, the
// application icon and the string table. Shared by probix.rc and the code of the pages.
#pragma once

// Dialog templates.
#define IDD_ABOUT 100
#define IDD_PRODUCT 102
#define IDD_RNG_TESTS 103

// Strings.
#define IDS_ABOUTBOX 101
#define IDS_APPLICATION 102

// Icons.
#define IDI_MAIN 128

// Controls of the Product page (IDD_PRODUCT).
#define IDC_RNG_DETECTED 1000
#define IDC_RNG_GROUP 1001
#define IDC_DRIVER_GROUP 1002
#define IDC_VERSION_LABEL 1003
#define IDC_DRIVER_VERSION 1004
#define IDC_DRIVER_LOADED 1006
#define IDC_RNG_TEST_RESULT 1010
#define IDC_RNG_ENABLED 1018

// Controls of the RNG Tests page (IDD_RNG_TESTS).
#define IDC_RANDOM_HEADING 1007
#define IDC_RANDOM_PASS 1008
#define IDC_TEST_HEADING 1009
#define IDC_RUN_ONCE 1011
#define IDC_RUN_REPEAT 1012
#define IDC_RUN_CONTINUOUS 1013
#define IDC_START 1014
#define IDC_STOP 1015
#define IDC_ITERATIONS 1016
#define IDC_RANDOM_TOTAL 1022
#define IDC_TEST_TOTAL 1023
#define IDC_RANDOM_FAIL 1024
#define IDC_TEST_FAIL 1025
#define IDC_TEST_PASS 1026
#define IDC_CLEAR_LOG 1027

// Controls that no code addresses.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
