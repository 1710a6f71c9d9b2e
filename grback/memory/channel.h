// Output channel of a printer-stream context: collects encoded commands in the command
// area, escapes them and writes them to the printer or the collated-copies file; owns the
// names of the context's temporary files and the work directory.
#pragma once

#include "grback/memory/data_list.h"
#include "grback/memory/pool.h"

#include <winplat/types.h>

namespace pdl {

constexpr DWORD kCommandAreaSize = 16384;
constexpr DWORD kStreamBufferSize = 2 * kCommandAreaSize;
constexpr DWORD kMaxChunk = 16383;

enum class ChannelMode : WORD {
  None = 0,
  Direct = 1,     // to the printer
  Collation = 3,  // to the collated-copies file, replayed once per copy at job end
};

struct SpillFile {
  HANDLE handle;        // INVALID_HANDLE_VALUE until the first spill
  DWORD write_offset;
  WCHAR name[9];        // prefix and five hex digits, zero-terminated
};

struct Channel {
  PoolKey general_pool;
  DWORD job_number;
  ChannelMode mode;
  SHORT* status;          // the owning handle's sticky status
  HANDLE printer;         // direct mode
  HANDLE copies_file;     // collation mode
  BYTE* buffer;           // kStreamBufferSize bytes once open: command area, then escaped area
  DWORD command_length;
  SpillFile font_spill;   // dsf
  SpillFile page_spill;   // dso
  WCHAR copies_name[9];   // dss
  WCHAR work_dir[MAX_PATH];
};

// Set-up at context creation. status points at the owner's sticky status; work_dir is the
// folder from DLINITINFO or NULL for the default (drive root of the system directory +
// "_qumoc\"); the folder chosen is stored through chosen_dir when that is not NULL.
// Registers the general pool under general_pool. Returns DL_OK, DL_ERR_NOMEM, or
// DL_ERR_PARAM (nothing registered) when the work directory leaves no room in a MAX_PATH
// path for a temporary-file name or the default one cannot be found.
SHORT channel_setup(Channel& ch, SHORT* status, PoolKey general_pool, DWORD job_number, LPCWSTR work_dir,
                    LPCWSTR* chosen_dir);
// Closes and deletes open spill files and the collated-copies file, frees the buffer and
// releases the general pool (context terminate).
void channel_teardown(Channel& ch);

// Opens the output at the first page end. printer receives the stream in direct mode and
// the replayed copies in collation mode.
SHORT channel_open(Channel& ch, ChannelMode mode, HANDLE printer);
// Makes room for an n-byte command, flushing first when it would not fit. Returns the
// status; a command larger than the command area is refused with DL_ERR_PARAM.
SHORT channel_reserve(Channel& ch, DWORD n);
// Appends bytes already reserved (command writers call these after channel_reserve).
void channel_put_u8(Channel& ch, BYTE b);
void channel_put_be16(Channel& ch, WORD v);
void channel_put_be32(Channel& ch, DWORD v);
void channel_put_bytes(Channel& ch, const BYTE* p, DWORD n);
// Reserves 4 bytes and appends v big-endian.
SHORT channel_append_be32(Channel& ch, DWORD v);
// Appends every block of a data list, reading spilled blocks from the store's spill file.
SHORT channel_append_list(Channel& ch, const DataBlock* list, Store store);
// Escapes the command area and writes it out. Returns the status.
SHORT channel_flush(Channel& ch);
// Flushes, then writes n bytes unescaped (the mode switch).
SHORT channel_write_raw(Channel& ch, const BYTE* p, DWORD n);
// Direct mode: flush and the closing 0x04 while the status is 0. Collation mode: the
// copies file is closed and deleted. Frees the buffer.
void channel_close(Channel& ch);
// Collation mode: sends the copies file copies times, each followed by a raw 0x04.
SHORT channel_replay(Channel& ch, int copies);

// Extension of the context's temporary files (dsf, dso, dss).
inline constexpr WCHAR kTempExtension[] = u".tmp";
// Builds a temporary-file name: the three-letter prefix and the low 20 bits of the job
// number as five upper-case hex digits ("dsf" and 0x1A2F give dsf01A2F).
void channel_build_name(const char (&prefix)[4], DWORD job_number, WCHAR (&name)[9]);

// Temporary files: full path of a name in the work directory (false when it does not fit).
// The extension carries its dot (kTempExtension, u".cnv").
bool channel_temp_path(const Channel& ch, const WCHAR* name, LPCWSTR extension, WCHAR (&path)[MAX_PATH]);
// Creates (truncating) a temporary file in the work directory, with the trace lines.
HANDLE channel_create_temp(const Channel& ch, const WCHAR* name, LPCWSTR extension);
// Deletes a temporary file of the work directory, with its trace line.
void channel_delete_temp(const Channel& ch, const WCHAR* name, LPCWSTR extension);
// The spill file of a store.
SpillFile& channel_spill_file(Channel& ch, Store store);

}  // namespace pdl
