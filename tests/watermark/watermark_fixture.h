// What the watermark drawing tests share: a description to start from, and the drawing entry
// points of the renderer linked into the test program.
#pragma once

#include "watermark/wmdraw.h"

#include <winplat/gdi.h>
#include <winplat/testing/gdi_journal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace watermark_test {

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kWhite = 0xFFFFFF;

// A text watermark in Arial, on, centred, upright, 10 points, red, see-through, plain letters.
inline WMKINFO text_info(std::u16string_view text = u"DRAFT") {
  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiOn = 1;
  info.wiSize = 10;
  info.wiColor = kRed;
  const std::u16string_view face = u"Arial";
  std::copy(face.begin(), face.end(), info.wiFont.lfFaceName);
  std::copy(text.begin(), text.end(), info.wiText);
  return info;
}

// The calls of a journal by name only, or in full for the named ones.
inline std::vector<std::string> names(const std::vector<winplat::testing::GdiCall>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.name);
  return out;
}

inline std::vector<winplat::testing::GdiCall> only(const std::vector<winplat::testing::GdiCall>& calls,
                                                   std::initializer_list<std::string_view> wanted) {
  std::vector<winplat::testing::GdiCall> out;
  for (const auto& c : calls) {
    if (std::find(wanted.begin(), wanted.end(), c.name) != wanted.end()) out.push_back(c);
  }
  return out;
}

inline std::string listing(const std::vector<winplat::testing::GdiCall>& calls) {
  std::string out;
  for (const auto& c : calls) out += c.text() + "\n";
  return out;
}

}  // namespace watermark_test
