// The process's handle table.
#include "kernel/handles.h"

#include <map>

namespace winplat::kernel {

namespace {

// Values start well above zero and step by four, as the OS's handles do; the tag bits
// keep them apart from INVALID_HANDLE_VALUE and from any pointer.
constexpr std::uintptr_t first_handle_value = 0x1004;
constexpr std::uintptr_t handle_step = 4;

struct HandleTable {
  std::map<std::uintptr_t, std::unique_ptr<Object>> objects;
  std::uintptr_t next_value = first_handle_value;
};

HandleTable& table() {
  static HandleTable instance;
  return instance;
}

}  // namespace

HANDLE insert_object(std::unique_ptr<Object> object) {
  auto& t = table();
  const std::uintptr_t value = t.next_value;
  t.next_value += handle_step;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

Object* find_object(HANDLE handle, ObjectKind kind) {
  auto& objects = table().objects;
  const auto found = objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == objects.end() || found->second->kind() != kind) return nullptr;
  return found->second.get();
}

std::unique_ptr<Object> remove_object(HANDLE handle, ObjectKind kind) {
  auto& objects = table().objects;
  const auto found = objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == objects.end() || found->second->kind() != kind) return nullptr;
  auto object = std::move(found->second);
  objects.erase(found);
  return object;
}

std::vector<Object*> objects_of_kind(ObjectKind kind) {
  std::vector<Object*> result;
  for (auto& [value, object] : table().objects) {
    if (object->kind() == kind) result.push_back(object.get());
  }
  return result;
}

void close_all_objects() {
  // Destroy outside the map, so that a destructor never sees a half-cleared table.
  auto objects = std::move(table().objects);
  table().objects.clear();
  objects.clear();
}

}  // namespace winplat::kernel
