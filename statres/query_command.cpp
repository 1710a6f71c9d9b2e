// The status query sent to the printer: a prefix, one request per part asked for, and the end.
#include "record_copy.h"
#include "statres.h"

#include <winplat/kernel.h>

#include <cstring>
#include <string>

namespace statres {

namespace {

std::string build_query(DWORD flags) {
  const DWORD low = flags & 0xFFFFFF;
  std::string command = "\x12\x14\x12";
  if (low & 0x4) command += "\x1BV\n";
  if (low & 0x8) command += "\x1BT\n\x1BZ\n";
  if (low & 0x10) command += "\x1BH\n\x1BL\n";
  // The option requests answer to either bit, the high one included.
  if (flags & (0x20 | 0x20000)) command += "\x1B" "A\n\x1B" "B\n\x1B" "C\n\x1B" "D\n\x1BM\n";
  if (low & 0x100) command += "\x1B" "E\n";
  if (low & 0x200) command += "\x1B" "F\n";
  command += "\x1B ";
  return command;
}

}  // namespace

}  // namespace statres

extern "C" BOOL WINAPI CreateQueryCommand(DWORD flags, char* buffer, DWORD* size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  const std::string command = statres::build_query(flags);
  const auto length = static_cast<DWORD>(command.size());
  if (*size < length) {
    *size = length;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  std::memcpy(buffer, command.data(), length);
  if (*size > length) buffer[length] = 0;
  *size = length;
  return TRUE;
}
