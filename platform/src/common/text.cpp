// UTF-16 text helpers: conversion and case folding.
#include "common/text.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace winplat::text {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Converts, stopping at the first unpaired surrogate when strict.
bool convert_to_utf8(std::u16string_view text, std::string& out, bool strict) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code_point = text[i];
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      code_point = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
      if (strict) return false;
      code_point = replacement_character;
    }
    append_utf8(out, code_point);
  }
  return true;
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
  } else {
    code_point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code_point >> 10));
    out += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
  }
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

std::u16string_view view_of(const WCHAR* text) {
  if (text == nullptr) return {};
  return std::u16string_view(text);
}

std::string to_utf8(std::u16string_view text) {
  std::string out;
  convert_to_utf8(text, out, false);
  return out;
}

std::optional<std::string> to_utf8_strict(std::u16string_view text) {
  std::string out;
  if (!convert_to_utf8(text, out, true)) return std::nullopt;
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code_point = 0;
    if (lead < 0x80) {
      code_point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code_point = lead & 0x07;
    } else {
      out += static_cast<char16_t>(replacement_character);
      ++i;
      continue;
    }
    bool valid = i + extra < text.size();
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        code_point = (code_point << 6) | (next & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (valid && ((extra == 2 && code_point < 0x800) || (extra == 3 && code_point < 0x10000) ||
                  code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out += static_cast<char16_t>(replacement_character);
      ++i;
      continue;
    }
    append_utf16(out, code_point);
    i += extra + 1;
  }
  return out;
}

WCHAR to_lower(WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 0x20) : c;
  // Latin-1: À..Þ except the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 0x20);
  // Latin Extended-A pairs its capitals and small letters, with a shift in the middle.
  if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? static_cast<WCHAR>(c + 1) : c;
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? static_cast<WCHAR>(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? static_cast<WCHAR>(c + 1) : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? static_cast<WCHAR>(c + 1) : c;
  // Greek and Cyrillic capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<WCHAR>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 0x50);
  if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 0x20);
  return c;
}

std::u16string to_lower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = to_lower(c);
  return out;
}

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool matches_file_pattern(std::u16string_view pattern, std::u16string_view name) {
  // The OS reads a pattern in a few kinds of step: a plain "*", a "*" that stops at the name's
  // last dot (one before a "."), a "?" that matches nothing at a dot or the end, a "." before
  // a wildcard that also matches the end, and a character that matches itself.
  enum class Kind { Character, Star, StarToLastDot, OneOrNone, DotOrEnd };
  struct Step {
    Kind kind;
    WCHAR character;
  };
  // A name cannot end in a dot, so trailing dots are dropped, as the OS drops them from a
  // path; a "*" left at the end then matches only names without a dot.
  std::size_t length = pattern.size();
  while (length > 0 && pattern[length - 1] == u'.') --length;
  const bool ended_in_dot = length < pattern.size();
  pattern = pattern.substr(0, length);

  std::vector<Step> steps;
  steps.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const WCHAR c = pattern[i];
    const WCHAR next = i + 1 < pattern.size() ? pattern[i + 1] : u'\0';
    if (c == u'?') {
      steps.push_back({Kind::OneOrNone, c});
    } else if (c == u'*') {
      steps.push_back({next == u'.' ? Kind::StarToLastDot : Kind::Star, c});
    } else if (c == u'.' && (next == u'?' || next == u'*')) {
      steps.push_back({Kind::DotOrEnd, c});
    } else {
      steps.push_back({Kind::Character, to_lower(c)});
    }
  }
  if (ended_in_dot && !steps.empty() && steps.back().kind == Kind::Star) steps.back().kind = Kind::StarToLastDot;

  // Every position in the name that the steps so far can end at, one step at a time.
  const std::size_t last_dot = name.rfind(u'.');
  std::vector<bool> at(name.size() + 1, false);
  std::vector<bool> next_at(name.size() + 1, false);
  at[0] = true;
  for (const Step& step : steps) {
    std::fill(next_at.begin(), next_at.end(), false);
    bool any = false;
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (!at[j]) continue;
      any = true;
      const bool more = j < name.size();
      switch (step.kind) {
        case Kind::Character:
          if (more && to_lower(name[j]) == step.character) next_at[j + 1] = true;
          break;
        case Kind::Star:
          for (std::size_t k = j; k <= name.size(); ++k) next_at[k] = true;
          break;
        case Kind::StarToLastDot: {
          // Up to the last dot when it lies ahead, else to the end.
          const std::size_t stop = last_dot != std::u16string_view::npos && last_dot >= j ? last_dot : name.size();
          for (std::size_t k = j; k <= stop; ++k) next_at[k] = true;
          break;
        }
        case Kind::OneOrNone:
          next_at[more && name[j] != u'.' ? j + 1 : j] = true;
          break;
        case Kind::DotOrEnd:
          if (!more) {
            next_at[j] = true;
          } else if (name[j] == u'.') {
            next_at[j + 1] = true;
          }
          break;
      }
    }
    if (!any) return false;
    at.swap(next_at);
  }
  return at[name.size()];
}

UINT copy_to_buffer(std::u16string_view text, LPWSTR buffer, UINT buffer_size) {
  const auto length = static_cast<UINT>(text.size());
  if (buffer == nullptr || buffer_size <= length) return length + 1;
  text.copy(buffer, text.size());
  buffer[length] = 0;
  return length;
}

}  // namespace winplat::text
