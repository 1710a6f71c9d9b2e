// The copy of an extended record into the flat one, part by part, and the part bits that the
// query flags, the parse mask and the conversions share.
#pragma once

#include "records.h"

namespace statres {

enum PartBits : DWORD {
  part_status_flags = 0x2,
  part_memory = 0x4,  // memory and versions; "model and memory" in the conversions
  part_input_trays = 0x8,
  part_output_trays = 0x10,
  part_duplex_query = 0x20,
  part_emulation = 0x100,
  part_fonts = 0x200,
  part_model = 0x400,
  part_options = 0x20000,
  part_status_list = 0x80000,
  part_everything = 0xFFFFFFFF,
};

// Copies the parts of `mask` (-1: clear the flat record first, then every part).
void copy_extended_to_flat(const PRNINFO_EX& from, PRNINFO& to, DWORD mask);

// Copies at most size - 1 bytes of a text and terminates it (an absent text leaves the field).
void copy_text_field(char* field, std::size_t size, const char* text);

}  // namespace statres
