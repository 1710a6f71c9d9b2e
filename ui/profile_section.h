// One section of an ini file read with one read of the file, and its values found as the key
// reader finds them. Readers of many keys of one section use it instead of reading the file once
// per key.
#pragma once

#include <winplat/types.h>

#include <cstddef>

class ProfileSection {
 public:
  // Reads the section (at most 32,767 characters of its lines; a longer one loses its end).
  ProfileSection(const WCHAR* section, const WCHAR* path);
  ~ProfileSection();
  ProfileSection(const ProfileSection&) = delete;
  ProfileSection& operator=(const ProfileSection&) = delete;

  // Copies the value of the key's first line into out (at most capacity - 1 characters, blanks
  // around it and one pair of surrounding quotes taken off, the name compared without regard to
  // case); false, with out empty, when the section has no such key.
  bool value(const WCHAR* key, WCHAR* out, std::size_t capacity) const;

 private:
  WCHAR* lines_ = nullptr;
};
