// Data block lists of the page store and the font store: blocks in pool memory, and the
// spill of blocks that the data pool cannot hold to the store's temporary file.
//
// Spilling is by block: a block the data pool refuses goes to the file at the file's write
// offset, which only moves on once the whole block is written, so a failed write leaves
// nothing behind that a later block could be confused with. A list is never left half
// built: when a block cannot be stored the list is discarded and its owner sees NULL.
#include "grback/memory/data_list.h"

#include "grback/memory/channel.h"

#include <pdlgen/dlapi.h>
#include <winplat/files.h>
#include <winplat/kernel.h>

#include <cstdint>
#include <cstring>

namespace pdl {

namespace {

// The back end's files are written and read in pieces of at most this many bytes.
constexpr DWORD kFilePiece = 65535;

void store_status(Channel& ch, SHORT status) {
  if (ch.status != nullptr && *ch.status == DL_OK) {
    *ch.status = status;
  }
}

bool is_open(HANDLE file) { return file != INVALID_HANDLE_VALUE && file != nullptr; }

bool seek_to(HANDLE file, DWORD offset) {
  // With the high half given, the 32-bit offset is taken unsigned; all ones is then a
  // failure only when the last error says so.
  LONG high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) && high == 0;
}

bool write_all(HANDLE file, const BYTE* bytes, DWORD length) {
  while (length > 0) {
    const DWORD piece = length < kFilePiece ? length : kFilePiece;
    DWORD written = 0;
    if (WriteFile(file, bytes, piece, &written, nullptr) != TRUE || written != piece) {
      return false;
    }
    bytes += piece;
    length -= piece;
  }
  return true;
}

// Reads up to length bytes; returns how many were read (short at the end of the file) or
// -1 when a read fails.
LONG read_up_to(HANDLE file, BYTE* destination, DWORD length) {
  DWORD total = 0;
  while (total < length) {
    const DWORD want = length - total < kFilePiece ? length - total : kFilePiece;
    DWORD read = 0;
    if (ReadFile(file, destination + total, want, &read, nullptr) != TRUE || read > want) {
      return -1;
    }
    total += read;
    if (read < want) {
      break;
    }
  }
  return static_cast<LONG>(total);
}

// Writes the bytes at the end of the store's spill file, creating it first when needed,
// and records where they went. The offsets are 32-bit, so a file that would grow past
// 4 GB refuses the block instead of wrapping onto earlier ones.
bool spill_bytes(Channel& ch, Store store, const BYTE* bytes, DWORD length, DWORD& offset) {
  SpillFile& spill = channel_spill_file(ch, store);
  if (std::uint64_t{spill.write_offset} + length > 0xFFFFFFFFu) {
    return false;
  }
  if (!is_open(spill.handle)) {
    spill.handle = channel_create_temp(ch, spill.name, kTempExtension);
    spill.write_offset = 0;
    if (!is_open(spill.handle)) {
      spill.handle = INVALID_HANDLE_VALUE;
      return false;
    }
  }
  if (!seek_to(spill.handle, spill.write_offset) || !write_all(spill.handle, bytes, length)) {
    return false;
  }
  offset = spill.write_offset;
  spill.write_offset += length;
  return true;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

DataBlock* append_block(const BlockTarget& target, const BYTE* bytes, DWORD length, DataBlock*& list) {
  auto* block = static_cast<DataBlock*>(pool_allocate(target.record_pool, sizeof(DataBlock)));
  if (block == nullptr || (bytes == nullptr && length != 0) || target.channel == nullptr) {
    if (block != nullptr) {
      pool_free(block);
    }
    discard_list(list);
    list = nullptr;
    return nullptr;
  }
  *block = DataBlock{};
  block->length = length;
  block->next = nullptr;

  if (length == 0) {
    block->in_file = 0;
    block->data = nullptr;
  } else if (auto* data = static_cast<BYTE*>(pool_allocate(target.data_pool, length)); data != nullptr) {
    std::memcpy(data, bytes, length);
    block->in_file = 0;
    block->data = data;
  } else {
    DWORD offset = 0;
    if (!spill_bytes(*target.channel, target.store, bytes, length, offset)) {
      store_status(*target.channel, DL_ERR_WRITE);
      pool_free(block);
      discard_list(list);
      list = nullptr;
      return nullptr;
    }
    block->in_file = 1;
    block->offset = offset;
  }

  if (list == nullptr) {
    list = block;
  } else {
    DataBlock* tail = list;
    while (tail->next != nullptr) {
      tail = tail->next;
    }
    tail->next = block;
  }
  return list;
}

void discard_list(DataBlock* list) {
  while (list != nullptr) {
    DataBlock* next = list->next;
    pool_free(list);
    list = next;
  }
}

DWORD list_length(const DataBlock* list) {
  std::uint64_t total = 0;
  for (; list != nullptr; list = list->next) {
    total += list->length;
  }
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(total);
}

BYTE* read_block(Channel& ch, Store store, const DataBlock* block) {
  if (block == nullptr || block->length == 0) {
    return nullptr;
  }
  if (block->in_file == 0) {
    return block->data;
  }
  auto* copy = static_cast<BYTE*>(pool_allocate(ch.general_pool, block->length));
  if (copy == nullptr) {
    return nullptr;
  }
  // A short read is as bad as a failed one: the copy must never carry stale bytes.
  if (read_part(ch, store, block->offset, copy, block->length) != static_cast<LONG>(block->length)) {
    pool_free(copy);
    return nullptr;
  }
  return copy;
}

void free_block_copy(const DataBlock* block, BYTE* copy) {
  if (block != nullptr && block->in_file != 0 && copy != nullptr) {
    pool_free(copy);
  }
}

LONG read_part(Channel& ch, Store store, DWORD offset, BYTE* destination, DWORD length) {
  const SpillFile& spill = channel_spill_file(ch, store);
  if (!is_open(spill.handle) || (destination == nullptr && length != 0) || length > 0x7FFFFFFFu ||
      !seek_to(spill.handle, offset)) {
    return -1;
  }
  return read_up_to(spill.handle, destination, length);
}

void discard_spill_file(Channel& ch, Store store) {
  SpillFile& spill = channel_spill_file(ch, store);
  if (is_open(spill.handle)) {
    CloseHandle(spill.handle);
    channel_delete_temp(ch, spill.name, kTempExtension);
  }
  spill.handle = INVALID_HANDLE_VALUE;
  spill.write_offset = 0;
}

}  // namespace pdl
