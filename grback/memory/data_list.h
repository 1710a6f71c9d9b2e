// Data block lists: a page's or a font store's stored bytes, each block either in pool
// memory or in the store's spill file.
#pragma once

#include "grback/memory/pool.h"

#include <winplat/types.h>

namespace pdl {

struct Channel;

// Which store a list belongs to, which decides its spill file.
enum class Store : WORD {
  Font = 0,  // the dsf file
  Page = 1,  // the dso file
};

struct DataBlock {
  WORD in_file;  // 0: data in memory, 1: data in the spill file
  DWORD length;
  union {
    BYTE* data;     // in memory
    DWORD offset;   // in the spill file
  };
  DataBlock* next;
};

// Where the blocks of a list go: the owner's record pool for the block records, its data
// pool for the bytes, and, when the data pool is full, the spill file of its store. The
// channel supplies the spill files, the work directory, the general pool and the owner's
// sticky status. A target must stay where it is while a block writer refers to it.
struct BlockTarget {
  Channel* channel;
  Store store;
  PoolKey record_pool;
  PoolKey data_pool;
};

// Copies length bytes into a new block at the tail of list. On success list and the result
// are the list's first block. When the block record cannot be had, or the bytes go to the
// spill file and it cannot be created or written (the owner's status becomes
// DL_ERR_WRITE), the whole list is discarded, list becomes NULL and NULL is returned.
// An empty block is kept in memory with no data.
DataBlock* append_block(const BlockTarget& target, const BYTE* bytes, DWORD length, DataBlock*& list);
// Frees every block record of the list; bytes in a data pool stay there until the pool
// is released, bytes in the spill file stay in the file.
void discard_list(DataBlock* list);
// The sum of the blocks' lengths (0xFFFFFFFF when it does not fit 32 bits).
DWORD list_length(const DataBlock* list);
// The bytes of one block: its data for a block in memory; for a block in the store's spill
// file a copy read back into the general pool, which the caller hands to free_block_copy.
// NULL when the block is empty, the copy cannot be allocated or the read fails (the
// caller decides what a failed read means; nothing is stored in the status).
BYTE* read_block(Channel& ch, Store store, const DataBlock* block);
// Frees what read_block returned for the block (nothing for a block in memory).
void free_block_copy(const DataBlock* block, BYTE* copy);
// Reads length bytes at offset of the store's spill file into destination. Returns the
// number of bytes read, or -1 when the file is not open, the seek or a read fails or the
// length does not fit the result.
LONG read_part(Channel& ch, Store store, DWORD offset, BYTE* destination, DWORD length);
// Closes and deletes the store's spill file when it is open; the next spill creates it anew.
void discard_spill_file(Channel& ch, Store store);

}  // namespace pdl
