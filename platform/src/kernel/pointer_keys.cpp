// The process-wide table behind pointer keys (winplat/pointer_keys.h): a slot per key, so that a
// lookup is an index and a bounds check. Released slots are handed out again, as freed addresses
// are; a stale key then names the new block, as a stale pointer would.
#include <winplat/pointer_keys.h>

#include <vector>

namespace winplat {

namespace {

constexpr DWORD first_key = 0x10000;  // small values look like ids or counts in a dump

struct KeyedBlock {
  const void* block = nullptr;
  std::size_t size = 0;
};

struct KeyTable {
  std::vector<KeyedBlock> slots;
  std::vector<DWORD> free_slots;
};

KeyTable& table() {
  static KeyTable instance;
  return instance;
}

const KeyedBlock* slot_of(DWORD key) {
  const auto& slots = table().slots;
  if (key < first_key) return nullptr;
  const std::size_t index = key - first_key;
  if (index >= slots.size() || slots[index].block == nullptr) return nullptr;
  return &slots[index];
}

}  // namespace

DWORD register_pointer_key(const void* block, std::size_t size) {
  if (block == nullptr) return 0;
  auto& keys = table();
  if (!keys.free_slots.empty()) {
    const DWORD index = keys.free_slots.back();
    keys.free_slots.pop_back();
    keys.slots[index] = {block, size};
    return first_key + index;
  }
  // 0xFFFFFFFF stays reserved: the table never grows that far.
  if (keys.slots.size() >= 0xFFFFFFFEu - first_key) return 0;
  keys.slots.push_back({block, size});
  return first_key + static_cast<DWORD>(keys.slots.size() - 1);
}

void* pointer_of_key(DWORD key, std::size_t needed) {
  const KeyedBlock* slot = slot_of(key);
  if (slot == nullptr || slot->size < needed) return nullptr;
  return const_cast<void*>(slot->block);
}

std::size_t size_of_key(DWORD key) {
  const KeyedBlock* slot = slot_of(key);
  return slot == nullptr ? 0 : slot->size;
}

void* block_of_key(DWORD key, std::size_t* size) {
  // Keys below the first wrap round to indexes past the table.
  const auto& slots = table().slots;
  const std::size_t index = static_cast<DWORD>(key - first_key);
  if (index >= slots.size()) {
    *size = 0;
    return nullptr;
  }
  const KeyedBlock& slot = slots[index];
  *size = slot.block == nullptr ? 0 : slot.size;
  return const_cast<void*>(slot.block);
}

void release_pointer_key(DWORD key) {
  if (slot_of(key) == nullptr) return;
  auto& keys = table();
  keys.slots[key - first_key] = {};
  keys.free_slots.push_back(key - first_key);
}

}  // namespace winplat
