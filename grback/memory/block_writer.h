// Growable block writer: collects bytes of unknown total length (an image strip's coded
// rows) in a large buffer and turns each full buffer into a block of a data list.
#pragma once

#include "grback/memory/data_list.h"

#include <winplat/types.h>

namespace pdl {

// The writer's header takes 32 bytes of the capacity; the rest is the inline buffer.
constexpr DWORD kBlockWriterHeaderSize = 32;
constexpr DWORD kBlockWriterDefaultCapacity = 1048544;

struct BlockWriter {
  const BlockTarget* target;  // where the blocks go; outlives the writer
  DataBlock* list;            // blocks written so far
  DWORD buffer_size;          // capacity minus the header
  DWORD used;                 // bytes in the buffer
  WORD error;                 // 1 once a block could not be stored
  // The buffer follows at kBlockWriterHeaderSize bytes from the start of the writer.
};
static_assert(sizeof(BlockWriter) <= kBlockWriterHeaderSize);

// Allocates a writer of capacity bytes (0: the default) from the general pool of the
// target's channel. NULL when the capacity leaves no buffer or memory runs out.
BlockWriter* block_writer_open(const BlockTarget& target, DWORD capacity);
// Appends n bytes, storing the buffer as a block each time it fills. Returns 0, or 1 when
// a block could not be stored (then and until the next finish nothing more is written).
int block_writer_write(BlockWriter* writer, const BYTE* bytes, DWORD n);
// Stores what remains in the buffer, hands over the list and its total length through
// total (NULL and 0 after a failure) and leaves the writer empty for the next list.
DataBlock* block_writer_finish(BlockWriter* writer, DWORD* total);
// Frees the writer and any list it still holds.
void block_writer_close(BlockWriter* writer);

}  // namespace pdl
