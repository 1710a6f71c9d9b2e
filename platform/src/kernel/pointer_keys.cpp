// The process-wide table behind pointer keys (winplat/pointer_keys.h).
#include <winplat/pointer_keys.h>

#include <unordered_map>

namespace winplat {

namespace {

struct KeyedBlock {
  const void* block;
  std::size_t size;
};

struct KeyTable {
  std::unordered_map<DWORD, KeyedBlock> blocks;
  DWORD next = 0x10000;  // small values look like ids or counts in a dump; start above them
};

KeyTable& table() {
  static KeyTable instance;
  return instance;
}

}  // namespace

DWORD register_pointer_key(const void* block, std::size_t size) {
  if (block == nullptr) return 0;
  auto& keys = table();
  // Skip the two reserved values and any key still in use after the counter wraps.
  for (;;) {
    const DWORD key = keys.next++;
    if (key == 0 || key == 0xFFFFFFFFu || keys.blocks.contains(key)) continue;
    keys.blocks.emplace(key, KeyedBlock{block, size});
    return key;
  }
}

void* pointer_of_key(DWORD key, std::size_t needed) {
  const auto& blocks = table().blocks;
  const auto found = blocks.find(key);
  if (found == blocks.end() || found->second.size < needed) return nullptr;
  return const_cast<void*>(found->second.block);
}

std::size_t size_of_key(DWORD key) {
  const auto& blocks = table().blocks;
  const auto found = blocks.find(key);
  return found == blocks.end() ? 0 : found->second.size;
}

void release_pointer_key(DWORD key) { table().blocks.erase(key); }

}  // namespace winplat
