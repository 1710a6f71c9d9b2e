// List nodes and texts of the extended record, held by pointer keys.
#include "node_lists.h"

#include <winplat/kernel.h>
#include <winplat/pointer_keys.h>

#include <algorithm>
#include <cstring>

namespace statres {

namespace {

// Fields are copied with memcpy so a header at any address can be read and written without an
// alignment requirement; the bytes go in host order, whereas next_in and the u16 accessors spell
// out the little-endian order byte by byte.
void put_u32(BYTE* at, DWORD value) { std::memcpy(at, &value, 4); }
DWORD get_u32(const BYTE* at) {
  DWORD value;
  std::memcpy(&value, at, 4);
  return value;
}

// Frees the block behind a key and forgets the key; a key the table does not know is left alone.
// The key is released before GlobalFree, so once this returns neither the key nor the block can be
// reached through the table.
void free_block(DWORD key) {
  void* block = winplat::pointer_of_key(key, 0);
  if (block == nullptr) return;
  winplat::release_pointer_key(key);
  GlobalFree(block);
}

}  // namespace

// The block is zero-filled, so the next link at offset 0 starts as 0 and the node ends a list
// until it is linked; its size goes at offset 4. A size smaller than the header, a failed
// allocation or a failed key registration all give 0, the last after freeing the block.
DWORD new_node(DWORD size) {
  if (size < node_field_first) return 0;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
  if (block == nullptr) return 0;
  put_u32(block + 4, size);
  const DWORD key = winplat::register_pointer_key(block, size);
  if (key == 0) GlobalFree(block);
  return key;
}

// Every access asks for at least the header, so a key registered with fewer bytes reads as unknown
// even for a field near the start.
BYTE* node_bytes(DWORD key, std::size_t needed) {
  return static_cast<BYTE*>(winplat::pointer_of_key(key, std::max<std::size_t>(needed, node_field_first)));
}

// An unknown key reads as a 0 link, so each walk built on next_of stops there.
DWORD next_of(DWORD key) {
  const BYTE* node = node_bytes(key, node_field_first);
  return node == nullptr ? 0 : get_u32(node);
}

void set_next(DWORD key, DWORD next) {
  if (BYTE* node = node_bytes(key, node_field_first)) put_u32(node, next);
}

// Bytes are combined low byte first whatever the host; a node too small for offset + 2 bytes reads
// 0 here and takes no write in write_node_u16.
WORD read_node_u16(DWORD key, std::size_t offset) {
  const BYTE* node = node_bytes(key, offset + 2);
  return node == nullptr ? 0 : static_cast<WORD>(node[offset] | (node[offset + 1] << 8));
}

void write_node_u16(DWORD key, std::size_t offset, WORD value) {
  if (BYTE* node = node_bytes(key, offset + 2)) {
    node[offset] = static_cast<BYTE>(value);
    node[offset + 1] = static_cast<BYTE>(value >> 8);
  }
}

void free_list(DWORD& first) {
  // Each freed key is forgotten before the next is followed, so even a chain that loops back
  // ends at the first key it meets again.
  DWORD key = first;
  // The next key is read before the node is freed, since its link is gone after free_block; the
  // walk also stops after max_list_length nodes.
  for (DWORD walked = 0; key != 0 && walked < max_list_length; ++walked) {
    const DWORD next = next_of(key);
    if (node_bytes(key, node_field_first) == nullptr) break;
    free_block(key);
    key = next;
  }
  // first is set to 0 whether the walk ended at a 0 link, at an unknown key or at the bound.
  first = 0;
}

// A key whose block is smaller than the header gives an empty view (null bytes, size 0), which is
// what callers test.
NodeView view_node(DWORD key) {
  std::size_t size = 0;
  auto* bytes = static_cast<BYTE*>(winplat::block_of_key(key, &size));
  if (bytes == nullptr || size < node_field_first) return {};
  return {bytes, size};
}

// The same steps as new_node, but the view is filled from the fresh block directly, saving a
// lookup; the view is left untouched when 0 is returned.
DWORD new_node_view(DWORD size, NodeView& view) {
  if (size < node_field_first) return 0;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
  if (block == nullptr) return 0;
  put_u32(block + 4, size);
  const DWORD key = winplat::register_pointer_key(block, size);
  if (key == 0) {
    GlobalFree(block);
    return 0;
  }
  view = {block, size};
  return key;
}

// Each new node is linked from the previous node's view, so the chain grows in order without key
// lookups. When an allocation fails, the nodes made so far are freed through first and 0 is
// returned; for example, a count of 3 with a failing third node frees two nodes.
DWORD new_list_views(DWORD count, DWORD size, NodeView* views) {
  DWORD first = 0;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD node = new_node_view(size, views[i]);
    if (node == 0) {
      free_list(first);
      return 0;
    }
    if (i == 0) {
      first = node;
    } else {
      set_next_in(views[i - 1], node);
    }
  }
  return first;
}

// Example: a five-node list resized to 3 fills views[0..2], sets the third node's link to 0 and
// frees nodes four and five, returning 3. A two-node list resized to 4 keeps both, appends two
// fresh nodes and returns 4, or fewer when an allocation fails, the chain still linked up to the
// last node made.
DWORD resize_list_views(DWORD& first, DWORD count, DWORD size, NodeView* views) {
  if (count == 0) {
    free_list(first);
    return 0;
  }
  DWORD have = 0;
  for (DWORD key = first; key != 0 && have < max_list_length;) {
    const NodeView node = view_node(key);
    if (node.bytes == nullptr) break;
    views[have++] = node;
    if (have == count) {
      DWORD rest = next_in(node);
      set_next_in(node, 0);
      free_list(rest);
      return count;
    }
    key = next_in(node);
  }
  if (have != 0) set_next_in(views[have - 1], 0);  // a chain cut by an unknown key ends at its last good node
  // With no known node at all, the old first is dropped and the first new node becomes the head.
  if (have == 0) first = 0;
  while (have < count) {
    const DWORD node = new_node_view(size, views[have]);
    if (node == 0) break;
    if (have == 0) {
      first = node;
    } else {
      set_next_in(views[have - 1], node);
    }
    ++have;
  }
  return have;
}

// last tracks the tail, so each node is linked in one step instead of a walk from first.
DWORD new_list(DWORD count, DWORD size) {
  DWORD first = 0;
  DWORD last = 0;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD node = new_node(size);
    if (node == 0) {
      free_list(first);
      return 0;
    }
    if (last == 0) {
      first = node;
    } else {
      set_next(last, node);
    }
    last = node;
  }
  return first;
}

// The same trimming and growing as resize_list_views, but through key lookups; each key is checked
// before it is counted, so a cut chain counts only its known nodes.
DWORD resize_list(DWORD& first, DWORD count, DWORD size) {
  if (count == 0) {
    free_list(first);
    return 0;
  }
  DWORD have = 0;
  DWORD last = 0;
  for (DWORD key = first; key != 0 && have < max_list_length; key = next_of(key)) {
    if (node_bytes(key, node_field_first) == nullptr) break;
    ++have;
    last = key;
    if (have == count) {
      DWORD rest = next_of(key);
      set_next(key, 0);
      free_list(rest);
      return count;
    }
  }
  if (last != 0) set_next(last, 0);  // a chain cut by an unknown key ends at its last good node
  if (last == 0) first = 0;
  while (have < count) {
    const DWORD node = new_node(size);
    if (node == 0) break;
    if (last == 0) {
      first = node;
    } else {
      set_next(last, node);
    }
    last = node;
    ++have;
  }
  return have;
}

// Follows at most index links, or max_list_length of them; the key reached is returned only when
// it names a known node, so an index past the end or a cut chain gives 0.
DWORD node_at(DWORD first, DWORD index) {
  DWORD key = first;
  for (DWORD i = 0; key != 0 && i < index && i < max_list_length; ++i) key = next_of(key);
  return node_bytes(key, node_field_first) == nullptr ? 0 : key;
}

// A node too small to hold the u16 at node_field_first ends the search with 0 rather than being
// skipped.
DWORD find_node(DWORD first, WORD value) {
  DWORD walked = 0;
  for (DWORD key = first; key != 0 && walked < max_list_length; key = next_of(key), ++walked) {
    if (node_bytes(key, node_field_first + 2) == nullptr) return 0;
    if (read_node_u16(key, node_field_first) == value) return key;
  }
  return 0;
}

// The removed node's link is read before it is freed and becomes its predecessor's link, or the
// new first. A key that is not on the list changes nothing.
void remove_node(DWORD& first, DWORD key) {
  if (key == 0) return;
  if (first == key) {
    first = next_of(key);
    free_block(key);
    return;
  }
  DWORD walked = 0;
  for (DWORD at = first; at != 0 && walked < max_list_length; at = next_of(at), ++walked) {
    if (next_of(at) == key) {
      set_next(at, next_of(key));
      free_block(key);
      return;
    }
  }
}

// An unknown first is replaced by the new node. Otherwise the walk stops at the last known node,
// so the new node takes the place of any link to an unknown key.
DWORD append_node(DWORD& first, DWORD size) {
  const DWORD node = new_node(size);
  if (node == 0) return 0;
  if (first == 0 || node_bytes(first, node_field_first) == nullptr) {
    first = node;
    return node;
  }
  DWORD last = first;
  for (DWORD walked = 0; walked < max_list_length; ++walked) {
    const DWORD next = next_of(last);
    if (next == 0 || node_bytes(next, node_field_first) == nullptr) break;
    last = next;
  }
  set_next(last, node);
  return node;
}

DWORD list_length(DWORD first) {
  DWORD count = 0;
  for (DWORD key = first; key != 0 && count < max_list_length; key = next_of(key)) {
    if (node_bytes(key, node_field_first) == nullptr) break;
    ++count;
  }
  return count;
}

// The block is at least one byte longer than the text and zero-filled, so the copy is always
// terminated; a larger allocation leaves room for store_text to reuse the block later for a longer
// text.
DWORD new_text(std::string_view text, std::size_t allocation) {
  const std::size_t size = std::max(allocation, text.size() + 1);
  auto* block = static_cast<char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
  if (block == nullptr) return 0;
  std::memcpy(block, text.data(), std::min(text.size(), size - 1));
  const DWORD key = winplat::register_pointer_key(block, size);
  if (key == 0) GlobalFree(block);
  return key;
}

// A key whose block has no zero byte within its registered size gives null, so callers never read
// past the block.
const char* text_of(DWORD key) {
  const std::size_t size = winplat::size_of_key(key);
  const auto* block = static_cast<const char*>(winplat::pointer_of_key(key, 1));
  if (block == nullptr || std::memchr(block, 0, size) == nullptr) return nullptr;
  return block;
}

void free_text(DWORD& key) {
  free_block(key);
  key = 0;
}

// The key's block is reused only when it holds at least allocation bytes, and the whole allocation
// is cleared first so that no tail of an older, longer text remains. Example: with allocation 16,
// a 20-byte text keeps its first 15 bytes and a terminator in either branch.
void replace_short_text(DWORD& key, std::string_view text, std::size_t allocation) {
  if (auto* block = static_cast<char*>(winplat::pointer_of_key(key, allocation))) {
    std::memset(block, 0, allocation);
    std::memcpy(block, text.data(), std::min(text.size(), allocation - 1));
    return;
  }
  free_text(key);
  key = new_text(text.substr(0, allocation - 1), allocation);
}

// size > text.size() leaves room for the terminator: a 32-byte block takes texts of up to 31
// bytes, and a 10-byte text has bytes 10 to 31 zeroed.
void store_text(DWORD& key, std::string_view text) {
  std::size_t size = 0;
  auto* block = static_cast<char*>(winplat::block_of_key(key, &size));
  if (block != nullptr && size > text.size()) {
    std::memcpy(block, text.data(), text.size());
    std::memset(block + text.size(), 0, size - text.size());
    return;
  }
  free_text(key);
  key = new_text(text);
}

// free_text and free_list each set their key to 0, so afterwards the record holds no key to a
// freed block.
void free_record_parts(PRNINFO_EX& record) {
  free_text(record.model_name);
  free_text(record.maker_name);
  free_text(record.description);
  free_text(record.version_text1);
  free_text(record.version_text2);
  free_text(record.version_text3);
  free_list(record.status_first);
  free_list(record.command_set_first);
  free_list(record.font_first);
  free_list(record.input_tray_first);
  free_list(record.output_tray_first);
  free_list(record.option_first);
}

}  // namespace statres
