// The lists of the extended record: zero-filled nodes from GlobalAlloc chained by keys, and the
// texts the record owns. Every walk is bounded by the keys it meets: a key the table does not
// know ends a list, so a damaged record ends a walk instead of leading it astray.
#pragma once

#include "records.h"

#include <cstddef>
#include <string_view>

namespace statres {

// The longest list any walk follows; longer chains are cut there.
constexpr DWORD max_list_length = 65536;

// A new node of `size` bytes (next 0, size set); 0 when the allocation fails.
DWORD new_node(DWORD size);
// The node's bytes when its key holds at least `needed` bytes, else null.
BYTE* node_bytes(DWORD key, std::size_t needed);
DWORD next_of(DWORD key);
void set_next(DWORD key, DWORD next);
WORD read_node_u16(DWORD key, std::size_t offset);
void write_node_u16(DWORD key, std::size_t offset, WORD value);

// Frees every node of a list, in order, and sets `first` to 0.
void free_list(DWORD& first);
// A new list of n nodes of one size; 0 when an allocation fails (the partial list freed).
DWORD new_list(DWORD count, DWORD size);
// Grows the list at its end with fresh nodes or cuts it after node `count`; returns the nodes it
// now has (fewer than asked when an allocation fails).
DWORD resize_list(DWORD& first, DWORD count, DWORD size);
// The node at a 0-based index, or 0.
DWORD node_at(DWORD first, DWORD index);
// The first node whose first u16 payload field equals the value, or 0.
DWORD find_node(DWORD first, WORD value);
// Unlinks and frees a node of the list.
void remove_node(DWORD& first, DWORD key);
// Appends a fresh node; 0 when the allocation fails.
DWORD append_node(DWORD& first, DWORD size);
// Nodes actually reachable from `first` (bounded by max_list_length).
DWORD list_length(DWORD first);

// The parsers' access to nodes: a node's bytes resolved once, with the size its key was
// registered with, so that its fields are read and written without a lookup each. Trivial, so
// that the parsers' arrays of views cost nothing until they are filled.
struct NodeView {
  BYTE* bytes;  // null: an unknown key, or one holding less than a node's header
  std::size_t size;
};
NodeView view_node(DWORD key);
inline DWORD next_in(const NodeView& node) {
  return static_cast<DWORD>(node.bytes[0] | (node.bytes[1] << 8) | (node.bytes[2] << 16) |
                            (static_cast<DWORD>(node.bytes[3]) << 24));
}
inline void set_next_in(const NodeView& node, DWORD next) {
  for (int i = 0; i < 4; ++i) node.bytes[i] = static_cast<BYTE>(next >> (8 * i));
}
// A field reads 0 and takes no write where the node is too small for it, as with the keyed forms.
inline WORD node_u16(const NodeView& node, std::size_t offset) {
  return node.size < offset + 2 ? WORD{0} : static_cast<WORD>(node.bytes[offset] | (node.bytes[offset + 1] << 8));
}
inline void put_node_u16(const NodeView& node, std::size_t offset, WORD value) {
  if (node.size < offset + 2) return;
  node.bytes[offset] = static_cast<BYTE>(value);
  node.bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}
// new_list and resize_list that also hand back the views of the list's nodes, in order; `views`
// holds at least `count` entries.
DWORD new_list_views(DWORD count, DWORD size, NodeView* views);
DWORD resize_list_views(DWORD& first, DWORD count, DWORD size, NodeView* views);
// A new node with its view; 0 when the allocation fails.
DWORD new_node_view(DWORD size, NodeView& view);

// Texts: a zero-terminated copy held by a key, and its bytes when the key holds a terminated text.
DWORD new_text(std::string_view text, std::size_t allocation = 0);
const char* text_of(DWORD key);
void free_text(DWORD& key);
// Puts a text of at most allocation - 1 bytes into the key's block when it is large enough,
// else into a new block of `allocation` bytes.
void replace_short_text(DWORD& key, std::string_view text, std::size_t allocation);

// Makes the key hold the text: in its own block when that is large enough (the rest zeroed), so
// that a text read again and again is not allocated each time; else in a new block, the old one
// freed. The key is 0 when the allocation fails.
void store_text(DWORD& key, std::string_view text);

// Frees the six texts and six lists of an extended record (the record itself stays).
void free_record_parts(PRNINFO_EX& record);

}  // namespace statres
