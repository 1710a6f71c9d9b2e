// Lines of an ini file as the private-profile calls read them, and the index of a parsed file.
#include "ini/profile_lines.h"

#include "common/text.h"

namespace winplat::ini {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

Line parse_line(std::u16string_view text) {
  Line line;
  const auto body = trimmed(text);
  if (body.empty()) return line;
  if (body.front() == u';') {
    line.kind = LineKind::Comment;
    return line;
  }
  if (body.front() == u'[') {
    line.kind = LineKind::Section;
    const auto rest = body.substr(1);
    line.name = trimmed(rest.substr(0, rest.find(u']')));
    return line;
  }
  line.kind = LineKind::Key;
  const auto equals = body.find(u'=');
  line.name = trimmed(body.substr(0, equals));
  if (equals == std::u16string_view::npos) return line;
  line.has_value = true;
  auto value = trimmed(body.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = value;
  return line;
}

// Names compare as text::equal_ignoring_case does, which folds one unit at a time; so two
// names are equal exactly when their folded units are, and those units can feed the hash.
std::size_t ProfileIndex::FoldedHash::operator()(std::u16string_view name) const {
  std::size_t hash = 14695981039346656037u;
  for (const char16_t c : name) hash = (hash ^ text::to_lower(c)) * 1099511628211u;
  return hash;
}

bool ProfileIndex::FoldedEqual::operator()(std::u16string_view a, std::u16string_view b) const {
  return text::equal_ignoring_case(a, b);
}

ProfileIndex::ProfileIndex(const std::vector<std::u16string>& lines) {
  lines_.reserve(lines.size());
  for (const auto& text : lines) lines_.push_back(parse_line(text));

  Section* current = nullptr;  // the section being filled, when it is the first of its name
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == LineKind::Section) {
      if (current != nullptr) current->span.end = i;
      const auto [entry, added] = sections_.try_emplace(line.name);
      current = added ? &entry->second : nullptr;
      if (current != nullptr) current->span = SectionSpan{i, lines_.size()};
    } else if (line.kind == LineKind::Key && current != nullptr) {
      current->keys.try_emplace(line.name, i);
    }
  }
  if (current != nullptr) current->span.end = lines_.size();
}

std::optional<SectionSpan> ProfileIndex::find_section(std::u16string_view name) const {
  const auto found = sections_.find(name);
  if (found == sections_.end()) return std::nullopt;
  return found->second.span;
}

std::optional<std::size_t> ProfileIndex::find_key(std::u16string_view section, std::u16string_view name) const {
  const auto found = sections_.find(section);
  if (found == sections_.end()) return std::nullopt;
  const auto key = found->second.keys.find(name);
  if (key == found->second.keys.end()) return std::nullopt;
  return key->second;
}

}  // namespace winplat::ini
