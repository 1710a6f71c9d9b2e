// WinHelp of the stand-in OS. There is no help viewer: each call is kept in a journal (file,
// command, data, and for HELP_WM_HELP and HELP_CONTEXTMENU a copy of the id-pair table), which
// tests read through winplat::testing::winhelp_journal().
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_CONTEXTMENU 0x000A
#define HELP_FINDER 0x000B
#define HELP_WM_HELP 0x000C

extern "C" {
// Records the call and returns TRUE; FALSE with ERROR_INVALID_PARAMETER for a NULL file name
// with any command other than HELP_QUIT.
WINPLAT_EXPORT BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
}
