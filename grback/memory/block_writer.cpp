// Growable block writer of the image coders: a buffer inside the writer's own allocation
// that becomes a data block each time it fills, so coded rows of any total length are
// stored without knowing that length in advance.
#include "grback/memory/block_writer.h"

#include "grback/memory/channel.h"

#include <cstring>

namespace pdl {

namespace {

BYTE* buffer_of(BlockWriter* writer) { return reinterpret_cast<BYTE*>(writer) + kBlockWriterHeaderSize; }

// Stores the buffer as the list's next block; a failure has already discarded the list.
bool store_buffer(BlockWriter* writer) {
  if (writer->used == 0) {
    return true;
  }
  const bool stored = append_block(*writer->target, buffer_of(writer), writer->used, writer->list) != nullptr;
  writer->used = 0;
  if (!stored) {
    writer->error = 1;
  }
  return stored;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

BlockWriter* block_writer_open(const BlockTarget& target, DWORD capacity) {
  if (capacity == 0) {
    capacity = kBlockWriterDefaultCapacity;
  }
  if (capacity <= kBlockWriterHeaderSize || target.channel == nullptr) {
    return nullptr;
  }
  auto* writer = static_cast<BlockWriter*>(pool_allocate(target.channel->general_pool, capacity));
  if (writer == nullptr) {
    return nullptr;
  }
  *writer = BlockWriter{};
  writer->target = &target;
  writer->list = nullptr;
  writer->buffer_size = capacity - kBlockWriterHeaderSize;
  writer->used = 0;
  writer->error = 0;
  return writer;
}

int block_writer_write(BlockWriter* writer, const BYTE* bytes, DWORD n) {
  if (writer == nullptr || writer->error != 0) {
    return 1;
  }
  if (bytes == nullptr && n != 0) {
    return 1;
  }
  BYTE* buffer = buffer_of(writer);
  while (n > 0) {
    const DWORD room = writer->buffer_size - writer->used;
    const DWORD take = n < room ? n : room;
    std::memcpy(buffer + writer->used, bytes, take);
    writer->used += take;
    bytes += take;
    n -= take;
    if (writer->used == writer->buffer_size && !store_buffer(writer)) {
      return 1;
    }
  }
  return 0;
}

DataBlock* block_writer_finish(BlockWriter* writer, DWORD* total) {
  if (total != nullptr) {
    *total = 0;
  }
  if (writer == nullptr) {
    return nullptr;
  }
  DataBlock* list = nullptr;
  if (writer->error == 0 && store_buffer(writer)) {
    list = writer->list;
    if (total != nullptr) {
      *total = list_length(list);
    }
  } else {
    discard_list(writer->list);
  }
  writer->list = nullptr;
  writer->used = 0;
  writer->error = 0;
  return list;
}

void block_writer_close(BlockWriter* writer) {
  if (writer == nullptr) {
    return;
  }
  discard_list(writer->list);
  pool_free(writer);
}

}  // namespace pdl
