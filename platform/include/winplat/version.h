// Version queries of the stand-in OS: the packed version word and the conditional version
// test, answered from the machine root's configuration (release, and whether the machine
// runs Terminal Services).
#pragma once

#include <winplat/kernel.h>
#include <winplat/types.h>

// Members VerifyVersionInfoW compares (dwTypeMask).
#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080

// Conditions (VerSetConditionMask).
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7

// Suites (wSuiteMask).
#define VER_SUITE_SMALLBUSINESS 0x0001
#define VER_SUITE_ENTERPRISE 0x0002
#define VER_SUITE_TERMINAL 0x0010
#define VER_SUITE_SINGLEUSERTS 0x0100

#define ERROR_OLD_WIN_VERSION 1150L

typedef OSVERSIONINFOEXW* LPOSVERSIONINFOEXW;

extern "C" {
// Low byte the major version, second byte the minor version, high word the build number
// (bit 31 clear: an NT system).
WINPLAT_EXPORT DWORD WINAPI GetVersion();
// Adds the condition of one member (a single VER_* bit) to a mask of conditions, three bits
// a member.
WINPLAT_EXPORT DWORDLONG WINAPI VerSetConditionMask(DWORDLONG ConditionMask, DWORD TypeMask, BYTE Condition);
// TRUE when the running system meets every condition of the members in dwTypeMask; FALSE
// with ERROR_OLD_WIN_VERSION when one fails, ERROR_BAD_ARGUMENTS for an empty type mask or a
// member without a condition.
WINPLAT_EXPORT BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                                              DWORDLONG dwlConditionMask);
}

#ifndef ERROR_BAD_ARGUMENTS
#define ERROR_BAD_ARGUMENTS 160L
#endif
