// Halftone pattern blocks made from threshold matrices, and the way back from a block to
// the matrix that made it.
#pragma once

#include "description.h"

#include <optional>
#include <string>
#include <vector>

namespace devdata {

// Empty when the block can be generated, otherwise why not.
std::string check_generated_block(const GeneratedBlock& block);
// The threshold of every cell, row by row: a permutation of 0 .. width x height - 1.
std::vector<DWORD> threshold_matrix(const GeneratedBlock& block);
// The 32,768 bytes of a block that check_generated_block accepts.
std::vector<BYTE> generate_block(const GeneratedBlock& block);
// The generated block of that size whose bytes equal these 32,768, if there is one.
std::optional<GeneratedBlock> recognise_block(const BYTE* bytes, DWORD width, DWORD height);

}  // namespace devdata
