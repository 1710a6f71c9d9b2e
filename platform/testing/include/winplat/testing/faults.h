// Fault injection and accounting of the platform calls the system depends on.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winplat::testing {

enum class Fault {
  GlobalAlloc,
  CreateFile,
  WriteFile,
  ReadFile,
  WritePrinter,
  LoadLibrary,
  GetProcAddress,
  FreeLibrary,
  EngCreatePath,  // EngCreatePath and CLIPOBJ_ppoGetPath: NULL
  EngCreateClip,  // EngCreateClip and the clip builders: NULL
  BrushAllocRbrush,  // BRUSHOBJ_pvAllocRbrush: NULL with ERROR_NOT_ENOUGH_MEMORY
  FontGetGlyphs,  // FONTOBJ_cGetGlyphs: 0, no glyph
  EngCreateBitmap,      // NULL with ERROR_NOT_ENOUGH_MEMORY
  EngAssociateSurface,  // FALSE with ERROR_NOT_ENOUGH_MEMORY, the surface left as it was
  EngLockSurface,       // NULL with ERROR_NOT_ENOUGH_MEMORY
  EngCopyBits,          // FALSE with ERROR_NOT_ENOUGH_MEMORY, nothing composed
  EngStretchBlt,        // the same
  EngBitBlt,            // the same
};

// The nth call from now (1 = the next one) of that kind fails as the OS would report it,
// whatever its arguments, and transfers nothing: GlobalAlloc gives NULL with
// ERROR_NOT_ENOUGH_MEMORY, CreateFile INVALID_HANDLE_VALUE with ERROR_ACCESS_DENIED,
// WriteFile and WritePrinter FALSE with ERROR_WRITE_FAULT, ReadFile FALSE with
// ERROR_READ_FAULT, LoadLibrary NULL with ERROR_MOD_NOT_FOUND, GetProcAddress NULL with
// ERROR_PROC_NOT_FOUND, FreeLibrary FALSE with ERROR_GEN_FAILURE (the module stays loaded
// and keeps its reference). Several nth faults of one kind may be pending at once.
void fail_nth_call(Fault kind, unsigned n);
// Every call from the nth one on fails, until cleared.
void fail_from_call(Fault kind, unsigned n);
// Clears every pending fault, the call counts and the disk size (unlimited again).
void clear_faults();

// The steps of a change that spans the host's files and the machine's stores of access lists and
// marks: a file moved or copied under a name, its list and marks with it. Each step is one write;
// a process stopped between any two leaves the file under one of its names with its list and
// marks, which the next process to look at the stores sees.
enum class StoreStep {
  Staged,       // the stores as they are to be once the file stands under its new name, written beside
  Recorded,     // the note of which file is to stand under which name
  HostChanged,  // the file renamed (or its copy put) on the host
  ListsPlaced,  // the staged access lists put in the store's place
  MarksPlaced,  // the staged marks put in the store's place
};
// The process ends at once, by SIGKILL, when it has done that step (as a process killed there).
void kill_after_step(StoreStep step);
// That step fails as a write to a broken disk would (ERROR_WRITE_FAULT), and the change goes on
// as it does when its write fails.
void fail_step(StoreStep step);
// The points inside a call where a test may hold the process, to see what other processes of the
// machine can do meanwhile: while a file's bytes are copied (CopyFileW, a move to another drive,
// installing a colour profile), while a folder's names are read (FindFirstFileW), between
// reading a name's status and its marks (GetFileAttributesW), and while an ini file is rewritten
// (WritePrivateProfileStringW, WritePrivateProfileSectionW).
enum class PausePoint {
  CopyingContent,     // after the first bytes of the copy are written
  ListingFolder,      // after the first name of the folder is read
  ReadingAttributes,  // after the status, before the marks
  RewritingProfile,   // after the new text is written beside the file, before it takes its place
};
// The next time the process passes that point, it writes one byte to `told` and waits until a byte
// (or the end) can be read from `resume`, then goes on: the descriptors of pipes the test made.
// Once only; clear_faults() forgets it.
void pause_at(PausePoint point, int told, int resume);
// From now on the process writes one byte to `told` whenever it is about to wait for another
// process's hold on the machine's stores of lists and marks, then waits; -1 stops it.
void tell_when_waiting_for_stores(int told);

// Calls of that kind made since the last clear_faults() or root creation.
unsigned call_count(Fault kind);
// A disk of the given number of free bytes: writes beyond it fail with ERROR_DISK_FULL.
// (std::uint64_t(-1) for unlimited.)
void set_disk_free_bytes(unsigned long long bytes);

// Global memory accounting: blocks and bytes handed out by GlobalAlloc and not yet freed.
struct GlobalMemoryCounts {
  long long live_blocks;
  long long live_bytes;
};
GlobalMemoryCounts global_memory_counts();

// The memory of large blocks (bitmap dots, engine surfaces, large global blocks) kept for reuse
// once given back: whole 2 MB pages, at most 32 MB, the most recently given (a page that blocks
// under 2 MB share is kept when all of them are gone); `reused` counts the requests served, wholly
// or in part, by memory already held since the process started, and `fresh_bytes` the whole pages
// mapped fresh since then (each of them memory the kernel clears when it is first touched). Fresh
// pages give back the oldest kept until kept and live pages need no more than the most live ever
// at once. release_recycled_blocks() gives them all back and starts that mark again from the live
// blocks.
struct RecycledBlockCounts {
  std::size_t kept_blocks;
  std::size_t kept_bytes;
  std::uint64_t reused;
  std::uint64_t fresh_bytes;
};
RecycledBlockCounts recycled_block_counts();
void release_recycled_blocks();

// DbgPrint lines captured since the last clear (each call's output as one entry), the newest
// 4,096 of them.
std::vector<std::string> debug_output();
void clear_debug_output();

}  // namespace winplat::testing
