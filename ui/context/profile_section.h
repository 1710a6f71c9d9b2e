// Many keys of one section of an ini file, each found as the key reader finds it, with a key
// that is missing told apart from one with an empty value.
#pragma once

#include <winplat/types.h>

#include <cstddef>

class ProfileSection {
 public:
  // Keeps the two names, which must outlive the object.
  ProfileSection(const WCHAR* section, const WCHAR* path);
  ProfileSection(const ProfileSection&) = delete;
  ProfileSection& operator=(const ProfileSection&) = delete;

  // Copies the key's value into out (at most capacity - 1 characters, blanks around it and one
  // pair of surrounding quotes taken off, the name compared without regard to case); false,
  // with out empty, when the section has no such key. Only what fits is read, so a damaged
  // file's overlong line costs no more than a short one, and the keys behind it still read.
  bool value(const WCHAR* key, WCHAR* out, std::size_t capacity) const;

 private:
  const WCHAR* section_;
  const WCHAR* path_;
};
