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

// Texts: a zero-terminated copy held by a key, and its bytes when the key holds a terminated text.
DWORD new_text(std::string_view text, std::size_t allocation = 0);
const char* text_of(DWORD key);
void free_text(DWORD& key);
// Puts a text of at most allocation - 1 bytes into the key's block when it is large enough,
// else into a new block of `allocation` bytes.
void replace_short_text(DWORD& key, std::string_view text, std::size_t allocation);

// Frees the six texts and six lists of an extended record (the record itself stays).
void free_record_parts(PRNINFO_EX& record);

}  // namespace statres
