// Pointer keys: 32-bit stand-ins for addresses inside fixed records that a library exchanges
// with an outside caller.
//
// Records laid out for a 32-bit platform keep u32 slots where they once held pointers. On this
// 64-bit host such a slot holds a key instead: the owner of a block registers it and stores the
// key, and whoever follows the slot asks for the block back, naming the bytes it will read. The
// table is process-wide, as the address space it stands for; it takes no lock, since the system
// runs on its callers' threads without locks.
#pragma once

#include <winplat/types.h>

#include <cstddef>

namespace winplat {

// A key for `size` bytes at `block`: never 0 and never 0xFFFFFFFF, the values records use for
// "absent". Registering a block again gives a fresh key; 0 for a null block.
WINPLAT_EXPORT DWORD register_pointer_key(const void* block, std::size_t size);
// The block of a key when it was registered with at least `needed` bytes; null otherwise (an
// unknown key, 0, 0xFFFFFFFF, or a block too small for what the caller will read).
WINPLAT_EXPORT void* pointer_of_key(DWORD key, std::size_t needed);
// The registered size of a key's block, 0 for an unknown key.
WINPLAT_EXPORT std::size_t size_of_key(DWORD key);
// The block of a key and its registered size in one look-up, for walks that read a block's
// fields within its size; null and a size of 0 for an unknown key.
WINPLAT_EXPORT void* block_of_key(DWORD key, std::size_t* size);
// Forgets a key; its block is the owner's to free. Unknown keys are ignored.
WINPLAT_EXPORT void release_pointer_key(DWORD key);

}  // namespace winplat
