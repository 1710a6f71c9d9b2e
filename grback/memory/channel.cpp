// Output channel: the command area, byte stuffing, chunked writes to the printer or the
// collated-copies file, replay of collated copies, and the context's temporary files.
//
// Command writers reserve room for a whole command before writing it, so a flush always
// falls between commands. The printer's transport gives 0x01 and 0x04 a meaning of their
// own, so every byte written through a flush has those two escaped (0x01, b ^ 0x40); only
// the mode switch and the end-of-job byte go out raw. Escaping can double the data, which
// is why the escaped-output area is as large as the command area and a chunk is cut as
// soon as it reaches kMaxChunk - 1 bytes: one more input byte adds at most two.
#include "grback/memory/channel.h"

#include <pdlgen/dlapi.h>
#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdl {

namespace {

constexpr BYTE kEscape = 0x01;
constexpr BYTE kEndOfJob = 0x04;
constexpr BYTE kEscapeFlip = 0x40;
constexpr DWORD kChunkLimit = kMaxChunk - 1;  // a chunk is cut once it holds this many bytes
constexpr WCHAR kDefaultWorkFolder[] = u"_qumoc\\";
constexpr DWORD kTempNameLength = 8;

// The first failure of a context is the one it reports; later ones do not replace it.
SHORT fail(Channel& ch, SHORT status) {
  if (*ch.status == DL_OK) {
    *ch.status = status;
  }
  return *ch.status;
}

BYTE* command_area(Channel& ch) { return ch.buffer; }
BYTE* escaped_area(Channel& ch) { return ch.buffer + kCommandAreaSize; }

// Length of a zero-terminated string, or limit when it is not terminated within limit.
DWORD bounded_length(const WCHAR* s, DWORD limit) {
  DWORD n = 0;
  while (n < limit && s[n] != 0) {
    ++n;
  }
  return n;
}

void build_name(const char (&prefix)[4], DWORD job_number, WCHAR (&name)[9]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 3; ++i) {
    name[i] = static_cast<WCHAR>(prefix[i]);
  }
  for (int i = 0; i < 5; ++i) {
    name[3 + i] = static_cast<WCHAR>(kDigits[(job_number >> (4 * (4 - i))) & 0xF]);
  }
  name[8] = 0;
}

// The default work directory: the drive root of the system directory, then _qumoc\.
bool build_default_work_dir(WCHAR (&dir)[MAX_PATH]) {
  WCHAR system_dir[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  if (length < 3 || length >= MAX_PATH) {
    return false;
  }
  std::memcpy(dir, system_dir, 3 * sizeof(WCHAR));
  std::memcpy(dir + 3, kDefaultWorkFolder, sizeof(kDefaultWorkFolder));
  return true;
}

bool write_to_printer(HANDLE printer, const BYTE* p, DWORD n) {
  DWORD written = 0;
  return WritePrinter(printer, const_cast<BYTE*>(p), n, &written) == TRUE && written == n;
}

bool write_to_file(HANDLE file, const BYTE* p, DWORD n) {
  DWORD written = 0;
  return WriteFile(file, p, n, &written, nullptr) == TRUE && written == n;
}

// Sends bytes as they are to where the mode says; mode None discards them.
SHORT write_out(Channel& ch, const BYTE* p, DWORD n) {
  switch (ch.mode) {
    case ChannelMode::Direct:
      if (!write_to_printer(ch.printer, p, n)) {
        return fail(ch, DL_ERR_WRITE);
      }
      return *ch.status;
    case ChannelMode::Collation:
      if (!write_to_file(ch.copies_file, p, n)) {
        return fail(ch, DL_ERR_WRITE);
      }
      return *ch.status;
    case ChannelMode::None:
      return *ch.status;
  }
  return fail(ch, DL_ERR_WRITE);
}

// Copies the bytes of src that need no escaping, up to the first 0x01 or 0x04 or room
// bytes, to dst and returns how many there were. Whole words are looked at a time; a word
// is stored before it is tested, so dst must have room bytes of space.
DWORD copy_clean_run(const BYTE* src, DWORD room, BYTE* dst) {
  DWORD i = 0;
#if defined(__SSE2__)
  const __m128i escape = _mm_set1_epi8(static_cast<char>(kEscape));
  const __m128i end_of_job = _mm_set1_epi8(static_cast<char>(kEndOfJob));
  const auto special_in = [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, escape), _mm_cmpeq_epi8(v, end_of_job)); };
  // Four words a round, tested together: escapes are rare in most data.
  for (; room - i >= 64; i += 64) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), v2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 48), v3);
    const __m128i s0 = special_in(v0);
    const __m128i s1 = special_in(v1);
    const __m128i s2 = special_in(v2);
    const __m128i s3 = special_in(v3);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3))) != 0) {
      const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(s0))) |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(s1))) << 16 |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(s2))) << 32 |
                                 static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(s3))) << 48;
      return i + static_cast<DWORD>(std::countr_zero(mask));
    }
  }
  for (; room - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    const int special = _mm_movemask_epi8(special_in(v));
    if (special != 0) {
      return i + static_cast<DWORD>(std::countr_zero(static_cast<unsigned>(special)));
    }
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    // A byte equal to 0x01 or 0x04 becomes a zero byte after the xor; the lowest flagged
    // byte of the zero test is exact (only bytes above a true zero can be flagged wrongly).
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    for (; room - i >= 8; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, src + i, 8);
      std::memcpy(dst + i, &v, 8);
      const std::uint64_t a = v ^ (kOnes * kEscape);
      const std::uint64_t b = v ^ (kOnes * kEndOfJob);
      const std::uint64_t special = ((a - kOnes) & ~a & kHighs) | ((b - kOnes) & ~b & kHighs);
      if (special != 0) {
        return i + static_cast<DWORD>(std::countr_zero(special) / 8);
      }
    }
  }
#endif
  for (; i < room; ++i) {
    const BYTE b = src[i];
    if (b == kEscape || b == kEndOfJob) {
      break;
    }
    dst[i] = b;
  }
  return i;
}

// Escapes n bytes chunk by chunk into the escaped-output area and writes each chunk. A
// chunk is cut before the next input byte once it holds kChunkLimit bytes; the test is
// made per clean run, which gives the same cuts as making it before every byte.
void escape_and_write(Channel& ch, const BYTE* in, DWORD n) {
  BYTE* out = escaped_area(ch);
  DWORD next = 0;
  while (next < n && *ch.status == DL_OK) {
    DWORD chunk = 0;
    while (next < n && chunk < kChunkLimit) {
      const DWORD room = std::min(n - next, kChunkLimit - chunk);
      const DWORD run = copy_clean_run(in + next, room, out + chunk);
      next += run;
      chunk += run;
      if (run < room) {
        out[chunk++] = kEscape;
        out[chunk++] = static_cast<BYTE>(in[next++] ^ kEscapeFlip);
      }
    }
    write_out(ch, out, chunk);
  }
}

bool seek_to(HANDLE file, DWORD offset) {
  // The high half makes the 32-bit offset unsigned; a result of all ones is then only a
  // failure when the last error says so.
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Reads length bytes of a spill file at offset into the command area after what it holds.
bool read_spilled(Channel& ch, const SpillFile& spill, DWORD offset, DWORD length) {
  if (spill.handle == INVALID_HANDLE_VALUE || spill.handle == nullptr || !seek_to(spill.handle, offset)) {
    return false;
  }
  DWORD read = 0;
  return ReadFile(spill.handle, command_area(ch) + ch.command_length, length, &read, nullptr) == TRUE &&
         read == length;
}

// Appends one piece of a block (at most the room left in the command area).
bool append_piece(Channel& ch, const DataBlock& block, const SpillFile& spill, DWORD done, DWORD length) {
  if (block.in_file != 0) {
    // Spill offsets are 32-bit; a block reaching past 4 GB cannot be in the file.
    if (std::uint64_t{block.offset} + done + length > 0xFFFFFFFFu ||
        !read_spilled(ch, spill, block.offset + done, length)) {
      return false;
    }
  } else {
    if (block.data == nullptr) {
      return false;
    }
    std::memcpy(command_area(ch) + ch.command_length, block.data + done, length);
  }
  ch.command_length += length;
  return true;
}

// Room for k more bytes of a command already reserved; anything else is a writer's bug,
// which must not run past the command area.
bool has_room(Channel& ch, DWORD k) {
  if (ch.buffer == nullptr) {
    return false;
  }
  if (k > kCommandAreaSize - ch.command_length) {
    fail(ch, DL_ERR_PARAM);
    return false;
  }
  return true;
}

void close_file(HANDLE& file) {
  if (file != INVALID_HANDLE_VALUE && file != nullptr) {
    CloseHandle(file);
  }
  file = INVALID_HANDLE_VALUE;
}

void close_spill_file(Channel& ch, SpillFile& spill) {
  if (spill.handle == INVALID_HANDLE_VALUE) {
    return;
  }
  close_file(spill.handle);
  channel_delete_temp(ch, spill.name, kTempExtension);
  spill.write_offset = 0;
}

void free_buffer(Channel& ch) {
  if (ch.buffer != nullptr) {
    GlobalFree(ch.buffer);
  }
  ch.buffer = nullptr;
  ch.command_length = 0;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

void channel_build_name(const char (&prefix)[4], DWORD job_number, WCHAR (&name)[9]) {
  build_name(prefix, job_number, name);
}

SHORT channel_setup(Channel& ch, SHORT* status, PoolKey general_pool, DWORD job_number, LPCWSTR work_dir,
                    LPCWSTR* chosen_dir) {
  if (status == nullptr) {
    return DL_ERR_PARAM;
  }
  ch = Channel{};
  ch.general_pool = general_pool;
  ch.job_number = job_number;
  ch.mode = ChannelMode::None;
  ch.status = status;
  *status = DL_OK;
  ch.printer = nullptr;
  ch.copies_file = INVALID_HANDLE_VALUE;
  ch.buffer = nullptr;
  ch.command_length = 0;
  ch.font_spill.handle = INVALID_HANDLE_VALUE;
  ch.page_spill.handle = INVALID_HANDLE_VALUE;
  build_name("dsf", job_number, ch.font_spill.name);
  build_name("dso", job_number, ch.page_spill.name);
  build_name("dss", job_number, ch.copies_name);

  // The work directory must leave room in a path buffer for a name, its extension and
  // the terminating zero; a longer one is refused rather than cut.
  constexpr DWORD kRoomForName = kTempNameLength + 4 + 1;
  if (work_dir != nullptr) {
    const DWORD length = bounded_length(work_dir, MAX_PATH);
    if (length + kRoomForName > MAX_PATH) {
      return DL_ERR_PARAM;
    }
    std::memcpy(ch.work_dir, work_dir, length * sizeof(WCHAR));
    ch.work_dir[length] = 0;
  } else if (!build_default_work_dir(ch.work_dir)) {
    return DL_ERR_PARAM;
  }

  if (!pool_register(general_pool, kPoolBlockSize, kPoolBlockLimit)) {
    return DL_ERR_NOMEM;
  }
  if (chosen_dir != nullptr) {
    *chosen_dir = ch.work_dir;
  }
  return DL_OK;
}

void channel_teardown(Channel& ch) {
  close_spill_file(ch, ch.font_spill);
  close_spill_file(ch, ch.page_spill);
  if (ch.copies_file != INVALID_HANDLE_VALUE) {
    close_file(ch.copies_file);
    channel_delete_temp(ch, ch.copies_name, kTempExtension);
  }
  free_buffer(ch);
  ch.mode = ChannelMode::None;
  ch.printer = nullptr;
  pool_release(ch.general_pool);
}

SHORT channel_open(Channel& ch, ChannelMode mode, HANDLE printer) {
  if (*ch.status != DL_OK) {
    return *ch.status;
  }
  if (ch.buffer != nullptr || (mode != ChannelMode::Direct && mode != ChannelMode::Collation)) {
    return fail(ch, DL_ERR_PARAM);
  }
  ch.buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, kStreamBufferSize));
  if (ch.buffer == nullptr) {
    return fail(ch, DL_ERR_NOMEM);
  }
  ch.command_length = 0;
  // The printer handle is kept in both modes: collated copies are replayed to it.
  ch.printer = printer;
  if (mode == ChannelMode::Direct) {
    if (printer == nullptr) {
      free_buffer(ch);
      ch.mode = ChannelMode::None;
      return fail(ch, DL_ERR_OUTPUT);
    }
  } else {
    ch.copies_file = channel_create_temp(ch, ch.copies_name, kTempExtension);
    if (ch.copies_file == INVALID_HANDLE_VALUE) {
      free_buffer(ch);
      ch.printer = nullptr;
      ch.mode = ChannelMode::None;
      return fail(ch, DL_ERR_OUTPUT);
    }
  }
  ch.mode = mode;
  return DL_OK;
}

SHORT channel_reserve(Channel& ch, DWORD n) {
  if (n > kCommandAreaSize) {
    return fail(ch, DL_ERR_PARAM);
  }
  if (ch.command_length + n >= kCommandAreaSize) {
    channel_flush(ch);
  }
  return *ch.status;
}

void channel_put_u8(Channel& ch, BYTE b) {
  if (has_room(ch, 1)) {
    command_area(ch)[ch.command_length++] = b;
  }
}

void channel_put_be16(Channel& ch, WORD v) {
  if (has_room(ch, 2)) {
    BYTE* p = command_area(ch) + ch.command_length;
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
    ch.command_length += 2;
  }
}

void channel_put_be32(Channel& ch, DWORD v) {
  if (has_room(ch, 4)) {
    BYTE* p = command_area(ch) + ch.command_length;
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
    ch.command_length += 4;
  }
}

void channel_put_bytes(Channel& ch, const BYTE* p, DWORD n) {
  if (n == 0 || p == nullptr) {
    return;
  }
  if (has_room(ch, n)) {
    std::memcpy(command_area(ch) + ch.command_length, p, n);
    ch.command_length += n;
  }
}

SHORT channel_append_be32(Channel& ch, DWORD v) {
  if (channel_reserve(ch, 4) == DL_OK) {
    channel_put_be32(ch, v);
  }
  return *ch.status;
}

SHORT channel_append_list(Channel& ch, const DataBlock* list, Store store) {
  const SpillFile& spill = channel_spill_file(ch, store);
  for (const DataBlock* block = list; block != nullptr && *ch.status == DL_OK; block = block->next) {
    if (ch.buffer == nullptr) {
      break;
    }
    // A block larger than the command area goes in whole areas, each sent before the next
    // is read in; what remains then travels like any command.
    DWORD done = 0;
    while (block->length - done > kCommandAreaSize && *ch.status == DL_OK) {
      if (channel_flush(ch) != DL_OK) {
        break;
      }
      // A piece in memory that the next round would flush at once is escaped where it
      // lies: the same flush without first copying it into the command area.
      if (block->in_file == 0 && block->data != nullptr && block->length - done - kCommandAreaSize > kCommandAreaSize) {
        escape_and_write(ch, block->data + done, kCommandAreaSize);
      } else if (!append_piece(ch, *block, spill, done, kCommandAreaSize)) {
        return fail(ch, DL_ERR_WRITE);
      }
      done += kCommandAreaSize;
    }
    const DWORD rest = block->length - done;
    if (*ch.status != DL_OK || rest == 0) {
      continue;
    }
    if (channel_reserve(ch, rest) != DL_OK) {
      break;
    }
    if (!append_piece(ch, *block, spill, done, rest)) {
      return fail(ch, DL_ERR_WRITE);
    }
  }
  return *ch.status;
}

SHORT channel_flush(Channel& ch) {
  if (ch.buffer == nullptr || *ch.status != DL_OK || ch.command_length == 0) {
    ch.command_length = 0;
    return *ch.status;
  }
  escape_and_write(ch, command_area(ch), ch.command_length);
  // Pending commands of a failed context are dropped with the rest.
  ch.command_length = 0;
  return *ch.status;
}

SHORT channel_write_raw(Channel& ch, const BYTE* p, DWORD n) {
  if (channel_flush(ch) != DL_OK || n == 0) {
    return *ch.status;
  }
  if (p == nullptr) {
    return fail(ch, DL_ERR_PARAM);
  }
  return write_out(ch, p, n);
}

void channel_close(Channel& ch) {
  if (ch.buffer == nullptr) {
    return;
  }
  if (ch.mode == ChannelMode::Direct) {
    if (*ch.status == DL_OK) {
      static constexpr BYTE kEnd[] = {kEndOfJob};
      channel_write_raw(ch, kEnd, sizeof(kEnd));
    }
    ch.printer = nullptr;
  } else if (ch.mode == ChannelMode::Collation) {
    close_file(ch.copies_file);
    channel_delete_temp(ch, ch.copies_name, kTempExtension);
    ch.printer = nullptr;
  }
  free_buffer(ch);
  ch.mode = ChannelMode::None;
}

SHORT channel_replay(Channel& ch, int copies) {
  if (ch.mode != ChannelMode::Collation || ch.buffer == nullptr) {
    return *ch.status;
  }
  if (channel_flush(ch) != DL_OK || ch.copies_file == INVALID_HANDLE_VALUE) {
    return *ch.status;
  }
  // The whole stream buffer serves as the read buffer: the command area is empty now.
  BYTE* area = command_area(ch);
  for (int copy = 0; copy < copies; ++copy) {
    if (!seek_to(ch.copies_file, 0)) {
      return fail(ch, DL_ERR_WRITE);
    }
    DWORD read = 0;
    do {
      if (ReadFile(ch.copies_file, area, kCommandAreaSize, &read, nullptr) != TRUE) {
        return fail(ch, DL_ERR_WRITE);
      }
      if (read > 0 && !write_to_printer(ch.printer, area, read)) {
        return fail(ch, DL_ERR_WRITE);
      }
    } while (read == kCommandAreaSize);
    static constexpr BYTE kEnd[] = {kEndOfJob};
    if (!write_to_printer(ch.printer, kEnd, sizeof(kEnd))) {
      return fail(ch, DL_ERR_WRITE);
    }
  }
  return *ch.status;
}

bool channel_temp_path(const Channel& ch, const WCHAR* name, LPCWSTR extension, WCHAR (&path)[MAX_PATH]) {
  path[0] = 0;
  if (name == nullptr || extension == nullptr) {
    return false;
  }
  const DWORD dir_length = bounded_length(ch.work_dir, MAX_PATH);
  const DWORD name_length = bounded_length(name, MAX_PATH);
  const DWORD extension_length = bounded_length(extension, MAX_PATH);
  if (dir_length + name_length + extension_length + 1 > MAX_PATH) {
    return false;
  }
  WCHAR* p = path;
  std::memcpy(p, ch.work_dir, dir_length * sizeof(WCHAR));
  p += dir_length;
  std::memcpy(p, name, name_length * sizeof(WCHAR));
  p += name_length;
  std::memcpy(p, extension, extension_length * sizeof(WCHAR));
  p += extension_length;
  *p = 0;
  return true;
}

HANDLE channel_create_temp(const Channel& ch, const WCHAR* name, LPCWSTR extension) {
  WCHAR path[MAX_PATH];
  if (!channel_temp_path(ch, name, extension, path)) {
    return INVALID_HANDLE_VALUE;
  }
  DbgPrint("%s", "_open>>\n");
  DbgPrint("  * file : %ls\n", path);
  // Shared for reading and writing and truncated when it exists: the names are the job's
  // own (the spooler's job numbers are unique on the machine, whatever the process), and a
  // file left by an earlier job of the same number is stale.
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void channel_delete_temp(const Channel& ch, const WCHAR* name, LPCWSTR extension) {
  WCHAR path[MAX_PATH];
  if (!channel_temp_path(ch, name, extension, path)) {
    return;
  }
  DbgPrint("%s", "_unlink>>\n");
  DeleteFileW(path);
}

SpillFile& channel_spill_file(Channel& ch, Store store) {
  return store == Store::Font ? ch.font_spill : ch.page_spill;
}

}  // namespace pdl
