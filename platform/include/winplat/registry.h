// Registry area of the stand-in OS: the types of stored values, shared by the registry and
// by the spooler's printer data, which keeps its values with the same types.
#pragma once

#include <winplat/types.h>

// ---- Value types ----------------------------------------------------------------------------
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// A stored value that cannot be read back as a value.
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
