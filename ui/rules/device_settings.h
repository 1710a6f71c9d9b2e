// What the merge takes from outside the DEVMODE: the printer's installed options and user code,
// which the user interface keeps in printer data, the switch file and the user-code ini
// qumoc.ini of the system directory.
//
// A value that cannot be read leaves its member as it was; the user code, whose source the
// printer data chooses, is the exception stated below.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

namespace uirules {

// The user-code ini, in the system directory for every model.
inline constexpr WCHAR kUserCodeIniName[] = u"\\qumoc.ini";

enum class ValueKind {
  Number,  // a little-endian number: a value stored as text is no number and is not read
  Bytes,   // bytes taken as they are, whatever the value's type
};

// Reads a printer-data value of at most size bytes into buffer, which is zeroed first, so a
// shorter value fills only its start. Returns the bytes read, or 0 when the value cannot be
// read: no printer, no such value, an empty one, one larger than size, or a number stored as
// text; the buffer is then all zero.
DWORD read_printer_value(HANDLE printer, const WCHAR* name, BYTE* buffer, DWORD size, ValueKind kind);

// In the merge's order: printer data "TrayInfo" (2 bytes) into dmpTrayField word 1, for every
// model but the copier models; "TotalMemory" (4 bytes) into dmpTotalMemory, before the model
// minimum is applied; the switch file (4 bytes) into dmpServiceSwitches.
void read_installed_options(const DRVMODULE* module, HANDLE printer, DRIVER_DEVMODE* target);

// The user code. When printer data "UserCodeFlag" (4 bytes, of which the user interface may
// store only the first) has bit 2, dmpUserCode is its bit 0 and dmpUserCodeString comes from
// "UserCodeString" (32 bytes, terminated within the field; zeroed when it cannot be read).
// Otherwise both come from the printer's section of qumoc.ini (the name of GetPrinterW level 2,
// an empty section name when that fails): "UserCode" (default 0) and "UserCodeString"
// (default empty, at most 15 characters).
void read_user_code(HANDLE printer, DRIVER_DEVMODE* target);

// The copier models' installed trays and options, read into the source record before it is
// merged: "SourceOption" (also for engine model 8), "TrayField", "TrayFeed", the three tray
// paper and three tray media arrays and "OutputOption". Nothing for the other models.
void read_copier_options(const DRVMODULE* module, HANDLE printer, DRIVER_DEVMODE* source);

}  // namespace uirules
