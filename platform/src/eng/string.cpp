// The engine's strings: the glyphs of a run of text in a realised font, their positions along
// the font's baseline and the box the text fills, as a text hook receives them (STROBJ), with
// the enumeration in batches that drivers use when the positions are not given at once.
#include "eng/font_internal.h"

#include <winplat/testing/fonts.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace winplat::eng {

namespace {

// This batch size is used when the spec gives a batch of 0.
constexpr ULONG kDefaultBatch = 8;

// The STROBJ handed out is the address of object, and it is the key in strings(). text owns the
// units pwszOrg points at. positions holds every glyph, and next indexes the first one not yet
// enumerated.
struct StringObject {
  STROBJ object{};
  std::u16string text;
  std::vector<GLYPHPOS> positions;
  std::vector<GLYPHPOS> batch;  // what the last STROBJ_bEnum handed out
  std::size_t next = 0;
  ULONG batch_size = kDefaultBatch;
};

std::map<const STROBJ*, std::unique_ptr<StringObject>>& strings() {
  static std::map<const STROBJ*, std::unique_ptr<StringObject>> table;
  return table;
}

StringObject* find_string(const STROBJ* pstro) {
  const auto it = strings().find(pstro);
  return it == strings().end() ? nullptr : it->second.get();
}

// Converts 28.4 to whole dots, rounding to nearest with halves going up: 24 (1.5) gives 2 and -24
// (-1.5) gives -1.
LONG dots_of(LONG fix) { return static_cast<LONG>(std::floor((fix + 8) / 16.0)); }

}  // namespace

}  // namespace winplat::eng

namespace winplat::testing {

// Returns null when pfo is not a font that find_font knows.
WINPLAT_EXPORT STROBJ* create_string(FONTOBJ* pfo, const StringSpec& spec) {
  eng::Font* font = eng::find_font(pfo);
  if (font == nullptr) return nullptr;
  auto string = std::make_unique<eng::StringObject>();
  string->text = spec.text;
  string->batch_size = spec.batch != 0 ? spec.batch : eng::kDefaultBatch;
  const eng::FontFrame frame = eng::font_frame(*font);
  string->positions.reserve(spec.text.size());

  // The pen moves in 28.4 along the baseline; each glyph sits at the pen rounded to a dot.
  double pen_x = spec.origin.x * 16.0, pen_y = spec.origin.y * 16.0;
  // The box starts inverted, so the first cover call sets all four edges.
  double box_left = 1e300, box_top = 1e300, box_right = -1e300, box_bottom = -1e300;
  auto cover = [&](double x, double y) {
    box_left = std::min(box_left, x), box_right = std::max(box_right, x);
    box_top = std::min(box_top, y), box_bottom = std::max(box_bottom, y);
  };
  for (std::size_t i = 0; i < spec.text.size(); ++i) {
    GLYPHPOS position{};
    const WCHAR unit = spec.text[i];
    // With glyph_indexes, each UTF-16 unit is taken as the glyph handle itself.
    position.hg = spec.glyph_indexes ? unit : eng::glyph_for_character(*font, unit);
    // An explicit position for glyph i replaces wherever the pen had reached.
    if (i < spec.positions.size()) pen_x = spec.positions[i].x * 16.0, pen_y = spec.positions[i].y * 16.0;
    position.ptl = {eng::dots_of(static_cast<LONG>(std::lround(pen_x))),
                    eng::dots_of(static_cast<LONG>(std::lround(pen_y)))};
    GLYPHDATA* data = eng::glyph_bits(*font, position.hg);
    position.pgdf = data != nullptr ? &data->gdf : nullptr;
    string->positions.push_back(position);

    double step_x = 0, step_y = 0;
    // The step is chosen in this order: the next explicit position, then dx[i] along the baseline,
    // then char_inc, then the glyph's own advance (already 28.4). For example, dx[i]=10 on a
    // baseline (1,0) steps 160, which is 10 dots.
    if (i + 1 < spec.positions.size()) {
      step_x = spec.positions[i + 1].x * 16.0 - pen_x, step_y = spec.positions[i + 1].y * 16.0 - pen_y;
    } else if (i < spec.dx.size()) {
      step_x = spec.dx[i] * 16.0 * frame.base_x, step_y = spec.dx[i] * 16.0 * frame.base_y;
    } else if (spec.char_inc != 0) {
      step_x = spec.char_inc * 16.0 * frame.base_x, step_y = spec.char_inc * 16.0 * frame.base_y;
    } else {
      const POINTL advance = eng::glyph_advance(*font, position.hg);
      step_x = advance.x, step_y = advance.y;
    }
    // The glyph's cell: from the pen to the next, from the ascent above to the descent below.
    for (const double along : {0.0, 1.0}) {
      const double x = (pen_x + along * step_x) / 16.0, y = (pen_y + along * step_y) / 16.0;
      cover(x + frame.up_x * frame.ascent, y + frame.up_y * frame.ascent);
      cover(x - frame.up_x * frame.descent, y - frame.up_y * frame.descent);
    }
    pen_x += step_x, pen_y += step_y;
  }

  STROBJ& object = string->object;
  object.cGlyphs = static_cast<ULONG>(string->positions.size());
  object.ulCharInc = spec.char_inc;
  object.pwszOrg = string->text.data();
  // pgp is set only when the spec asks for it and there is a glyph. STROBJ_bEnum then returns
  // every position in one call.
  object.pgp = spec.positions_in_pgp && !string->positions.empty() ? string->positions.data() : nullptr;
  FLONG accel = 0;
  if (spec.dx.empty()) accel |= SO_FLAG_DEFAULT_PLACEMENT;
  if (spec.glyph_indexes) accel |= SO_GLYPHINDEX_TEXTOUT;
  // Horizontal and vertical flags are set only for an axis-aligned baseline, and reversed when it
  // points toward negative x or y. A rotated baseline gets neither.
  if (frame.base_y == 0.0) {
    accel |= SO_HORIZONTAL | (frame.base_x < 0 ? SO_REVERSED : 0);
  } else if (frame.base_x == 0.0) {
    accel |= SO_VERTICAL | (frame.base_y < 0 ? SO_REVERSED : 0);
  }
  object.flAccel = accel;
  if (!string->positions.empty()) {
    // Floor and ceil widen the fractional box to whole dots. An empty string gets a zero-size
    // rectangle at the origin.
    object.rclBkGround = {static_cast<LONG>(std::floor(box_left)), static_cast<LONG>(std::floor(box_top)),
                          static_cast<LONG>(std::ceil(box_right)), static_cast<LONG>(std::ceil(box_bottom))};
  } else {
    object.rclBkGround = {spec.origin.x, spec.origin.y, spec.origin.x, spec.origin.y};
  }
  STROBJ* handle = &string->object;
  eng::strings().emplace(handle, std::move(string));
  return handle;
}

WINPLAT_EXPORT void delete_string(STROBJ* pstro) { eng::strings().erase(pstro); }

WINPLAT_EXPORT FontObjectCounts font_object_counts() {
  return FontObjectCounts{eng::live_font_count(), static_cast<unsigned>(eng::strings().size())};
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro) {
  // Restarts enumeration at the first glyph; an unknown string is ignored.
  if (auto* string = winplat::eng::find_string(pstro); string != nullptr) string->next = 0;
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
  auto* string = winplat::eng::find_string(pstro);
  // The out values are cleared first, so a caller sees 0 and null whenever FALSE means failure or
  // the end.
  if (pc != nullptr) *pc = 0;
  if (ppgpos != nullptr) *ppgpos = nullptr;
  if (string == nullptr || pc == nullptr || ppgpos == nullptr) return FALSE;
  const std::size_t total = string->positions.size();
  if (string->next >= total) return FALSE;
  // A string whose positions are all given hands them out at once.
  const std::size_t size = pstro->pgp != nullptr ? total : std::min<std::size_t>(string->batch_size, total - string->next);
  // Copying into batch keeps the pointer handed back valid until the next STROBJ_bEnum on this
  // string.
  string->batch.assign(string->positions.begin() + static_cast<std::ptrdiff_t>(string->next),
                       string->positions.begin() + static_cast<std::ptrdiff_t>(string->next + size));
  string->next += size;
  *pc = static_cast<ULONG>(size);
  *ppgpos = pstro->pgp != nullptr ? pstro->pgp : string->batch.data();
  return string->next < total ? TRUE : FALSE;
}
