// The process's handle table: file handles and printer handles share one numbering, so a
// handle of one kind passed where another is expected is refused rather than misread.
#pragma once

#include <winplat/types.h>

#include <memory>
#include <vector>

namespace winplat::kernel {

enum class ObjectKind { File, Printer, RegistryKey, Process, FileSearch };

class Object {
 public:
  explicit Object(ObjectKind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ObjectKind kind() const { return kind_; }

 private:
  ObjectKind kind_;
};

// Handle values are never reused, so a stale handle cannot reach a newer object.
HANDLE insert_object(std::unique_ptr<Object> object);
Object* find_object(HANDLE handle, ObjectKind kind);
std::unique_ptr<Object> remove_object(HANDLE handle, ObjectKind kind);
std::vector<Object*> objects_of_kind(ObjectKind kind);
// Closes everything, as when the process of an earlier machine root ends.
void close_all_objects();

template <typename T>
T* find(HANDLE handle) {
  return static_cast<T*>(find_object(handle, T::kind_tag));
}

}  // namespace winplat::kernel
