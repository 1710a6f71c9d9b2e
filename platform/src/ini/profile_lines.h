// The lines of an ini file as the private-profile calls see them, and an index of a parsed
// file, so that a key is found without walking every line before it.
#pragma once

#include "ini/profile_file.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace winplat::ini {

bool is_blank(char16_t c);
std::u16string_view trimmed(std::u16string_view text);

enum class LineKind { Other, Comment, Section, Key };

struct Line {
  LineKind kind = LineKind::Other;
  std::u16string_view name;   // section or key name, trimmed
  std::u16string_view value;  // trimmed, without surrounding quotes
  bool has_value = false;     // a key line with '='
};

Line parse_line(std::u16string_view text);

// The lines [first, end) of the first section of that name: first is its header.
struct SectionSpan {
  std::size_t first = 0;
  std::size_t end = 0;
};

// Where each section and key stands in one file's lines, for lookups that answer as a walk
// from the top would: the first section of a name, and in it the first key of a name.
class ProfileIndex {
 public:
  explicit ProfileIndex(const std::vector<std::u16string>& lines);
  ProfileIndex(const ProfileIndex&) = delete;
  ProfileIndex& operator=(const ProfileIndex&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  std::optional<SectionSpan> find_section(std::u16string_view name) const;
  // The line of the first key of the name in the first section of its name.
  std::optional<std::size_t> find_key(std::u16string_view section, std::u16string_view name) const;

 private:
  // Names hash and compare without regard to case, so lookups need no folded copies.
  struct FoldedHash {
    std::size_t operator()(std::u16string_view name) const;
  };
  struct FoldedEqual {
    bool operator()(std::u16string_view a, std::u16string_view b) const;
  };
  template <typename Value>
  using NameMap = std::unordered_map<std::u16string_view, Value, FoldedHash, FoldedEqual>;

  struct Section {
    SectionSpan span;
    NameMap<std::size_t> keys;  // name -> its first line
  };
  std::vector<Line> lines_;    // views into the lines the index was built on
  NameMap<Section> sections_;  // name -> the first section of the name
};

// A file's text with its index, shared by the readers until the file changes.
struct ParsedProfile {
  explicit ParsedProfile(ProfileText read) : text(std::move(read)), index(text.lines) {}
  ParsedProfile(const ParsedProfile&) = delete;
  ParsedProfile& operator=(const ParsedProfile&) = delete;

  const ProfileText text;
  const ProfileIndex index;
};

}  // namespace winplat::ini
