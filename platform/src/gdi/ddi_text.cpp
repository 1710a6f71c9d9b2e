// Text on printer DCs. The engine realises the DC's font at the device's resolution (FONTOBJ:
// the face the application asked for, served by the platform's font table, under the
// notional-to-device transform of the escapement and the world transform), lays the glyphs out
// along the baseline (STROBJ, positions in dots) and calls, in this order:
//   the opaque box (ETO_OPAQUE, then the text's cell when the background is opaque) through
//     DrvBitBlt with a BkColor brush, since the driver claims no GCAPS_OPAQUERECT;
//   DrvTextOut with prclOpaque NULL, the text colour and the DC's clip;
//   underline and strike-out through DrvBitBlt, as the driver ignores prclExtra.
// When the text is not hooked, or the driver asks for outlines (DrvGetGlyphMode), or DrvTextOut
// gives the text back, ladder T draws it: each glyph's outline through DrvFillPath (winding), then
// the bits of the glyphs still refused as one region through DrvBitBlt without source. Characters
// outside the 16-bit range never reach DrvTextOut (the driver's codes are 16-bit) and start on
// ladder T. DDI_ERROR is never retried.
#include "gdi/ddi_text.h"

#include "eng/font_internal.h"
#include "gdi/ddi_session.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/fonts.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace winplat::gdi {

namespace {

using testing::DrawCall;
using testing::Rung;

typedef BOOL(APIENTRY* TextOutHook)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                    RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                    MIX mix);
typedef ULONG(APIENTRY* GlyphModeHook)(DHPDEV dhpdev, FONTOBJ* pfo);

// Text placed beyond this many dots from the origin is kept there, as on other DCs.
constexpr double kFarthest = 1 << 26;
constexpr MIX kCopyMix = R2_COPYPEN | (R2_COPYPEN << 8);
constexpr ULONG kPatCopy = 0xF0F0;

double kept(double v) { return v > -kFarthest ? (v < kFarthest ? v : kFarthest) : -kFarthest; }
LONG dot(double v) { return static_cast<LONG>(std::lround(kept(v))); }

enum class Outcome { Done, GivenBack, Error };

Outcome outcome_of(ULONG answer) {
  if (answer == DDI_ERROR) return Outcome::Error;
  return answer != 0 ? Outcome::Done : Outcome::GivenBack;
}


// One character of the run: its glyph, where it sits (dots) and how far the pen moves after it.
struct Glyph {
  char32_t code = 0;
  HGLYPH hg = 0;
  double x = 0, y = 0;         // the pen, device units
  double step_x = 0, step_y = 0;
  bool wide = false;           // outside the 16-bit range
  bool underlined = false;     // a prefix underline
  POINTL at() const { return {dot(x), dot(y)}; }
};

// The realisations the DCs asked for and the iUniq the first one got, so that the same font at
// the same transform keeps its number from call to call (drivers cache its glyphs by it).
std::mutex uniq_mutex;
std::map<std::u16string, ULONG>& realisations() {
  static std::map<std::u16string, ULONG> table;
  return table;
}

std::u16string realisation_key(const testing::FontSpec& spec) {
  std::u16string key = spec.face + u'\0' + spec.served_by + u'\0';
  const LONG numbers[] = {spec.height, spec.width, spec.escapement, spec.weight, spec.italic, spec.underline,
                          spec.strikeout, spec.charset, static_cast<LONG>(spec.dpi), static_cast<LONG>(spec.iFace)};
  for (const LONG n : numbers) {
    key += static_cast<char16_t>(n & 0xFFFF);
    key += static_cast<char16_t>((n >> 16) & 0xFFFF);
  }
  if (spec.then) {
    const FLOATL m[] = {spec.then->eM11, spec.then->eM12, spec.then->eM21, spec.then->eM22};
    constexpr std::size_t count = 4 * sizeof(FLOATL) / sizeof(char16_t);
    char16_t units[count];
    std::memcpy(units, m, sizeof m);
    key.append(units, count);
  }
  return key;
}

std::u16string face_name(const LOGFONTW& lf) {
  std::size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n] != 0) ++n;
  return {lf.lfFaceName, n};
}

// The DC's font realised by the engine at the device's resolution.
testing::EngineFont realise(const Session& session, const DcState& state, const RealFont& font) {
  const LOGFONTW& lf = font.lf;
  testing::FontSpec spec;
  spec.face = face_name(lf);
  spec.served_by = std::u16string(font.face->name);
  if (spec.face.empty()) spec.face = spec.served_by;
  spec.height = -font.em;  // the em GDI realised, so that both agree on every glyph
  spec.width = lf.lfWidth;
  spec.escapement = lf.lfEscapement;
  spec.weight = font.bold ? FW_BOLD : FW_NORMAL;
  spec.italic = lf.lfItalic != 0;
  spec.underline = lf.lfUnderline != 0;
  spec.strikeout = lf.lfStrikeOut != 0;
  // A font is realised in a character set of its own: DEFAULT_CHARSET asks for any, and the face
  // serving it answers with its own (the one GetTextMetricsW reports).
  spec.charset = lf.lfCharSet == DEFAULT_CHARSET ? font.face->charset : lf.lfCharSet;
  spec.dpi = session.dc->pdev->gdi.ulLogPixelsY != 0 ? session.dc->pdev->gdi.ulLogPixelsY : 600;
  const auto catalogue = font_catalogue();
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    if (&catalogue[i] == font.face) spec.iFace = static_cast<ULONG>(i + 1);
  }
  const XFORM to_device = device_transform(state.coords);
  if (to_device.eM11 != 1 || to_device.eM12 != 0 || to_device.eM21 != 0 || to_device.eM22 != 1) {
    spec.then = XFORML{to_device.eM11, to_device.eM12, to_device.eM21, to_device.eM22, 0, 0};
  }
  const std::u16string key = realisation_key(spec);
  {
    const std::lock_guard lock(uniq_mutex);
    if (const auto it = realisations().find(key); it != realisations().end()) spec.iUniq = it->second;
  }
  testing::EngineFont made(testing::create_font(spec));
  if (made == nullptr) return made;
  // An em height only when the application asked for one.
  if (lf.lfHeight > 0) made->flFontType &= ~static_cast<FLONG>(FO_EM_HEIGHT);
  const std::lock_guard lock(uniq_mutex);
  // A process that turns its text through endless transforms starts the table afresh now and
  // then; those realisations get new numbers, which costs the driver nothing but its cache.
  if (realisations().size() >= 4096) realisations().clear();
  realisations().emplace(key, made->iUniq);
  return made;
}

// A glyph's outline placed at its position: the path the font gives, moved by the position.
DevicePath placed_outline(PATHOBJ* ppo, POINTL at) {
  DevicePath out;
  if (ppo == nullptr) return out;
  PATHOBJ_vEnumStart(ppo);
  PATHDATA data{};
  BOOL more = TRUE;
  while (more) {
    more = PATHOBJ_bEnum(ppo, &data);
    for (ULONG i = 0; i < data.count; ++i) {
      const POINTFIX p{data.pptfx[i].x + at.x * 16, data.pptfx[i].y + at.y * 16};
      const bool begins = i == 0 && (data.flags & PD_BEGINSUBPATH) != 0;
      if (begins || out.empty()) {
        out.push_back(Subpath{});
        out.back().closed = true;  // a glyph's contours are closed
        out.back().points.push_back(p);
        out.back().bezier.push_back(false);
        continue;
      }
      out.back().points.push_back(p);
      out.back().bezier.push_back((data.flags & PD_BEZIERS) != 0);
    }
  }
  std::erase_if(out, [](const Subpath& s) { return s.points.size() < 2; });
  return out;
}

RECTL path_bounds(const DevicePath& path) {
  FIX lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
  bool any = false;
  for (const Subpath& sub : path) {
    for (const POINTFIX& p : sub.points) {
      lo_x = any ? std::min(lo_x, p.x) : p.x;
      lo_y = any ? std::min(lo_y, p.y) : p.y;
      hi_x = any ? std::max(hi_x, p.x) : p.x;
      hi_y = any ? std::max(hi_y, p.y) : p.y;
      any = true;
    }
  }
  return {static_cast<LONG>(std::floor(lo_x / 16.0)), static_cast<LONG>(std::floor(lo_y / 16.0)),
          static_cast<LONG>(std::ceil(hi_x / 16.0)) + 1, static_cast<LONG>(std::ceil(hi_y / 16.0)) + 1};
}

// Quadrilaterals (device units) as a region.
Region quads_region(const std::vector<std::array<std::pair<double, double>, 4>>& quads) {
  if (quads.empty()) return {};
  std::vector<POINTFIX> points;
  std::vector<std::size_t> counts;
  for (const auto& quad : quads) {
    for (const auto& [x, y] : quad) {
      points.push_back({static_cast<FIX>(std::lround(kept(x) * 16.0)), static_cast<FIX>(std::lround(kept(y) * 16.0))});
    }
    counts.push_back(4);
  }
  const RECTL rows{0, -region_row_limit, 0, region_row_limit};
  return Region::from_polygons(points, counts, FillRule::Winding, &rows);
}

class TextCall {
 public:
  TextCall(Session& session, const DcState& state, const RealFont& font, const TextRun& run)
      : s_(session), state_(state), font_(font), run_(run) {}

  BOOL draw() {
    SetLastError(ERROR_SUCCESS);
    const Region whole = Region::from_rect(0, 0, s_.size.cx, s_.size.cy);
    area_ = state_.clip ? Region::combine(whole, *state_.clip, RegionOp::And) : whole;
    if (run_.rect != nullptr && (run_.options & ETO_CLIPPED)) {
      const RECT& r = *run_.rect;
      area_ = Region::combine(area_, logical_rect_region(state_, r.left, r.top, r.right, r.bottom), RegionOp::And);
      cut_ = true;
    }
    if (run_.rect != nullptr && (run_.options & ETO_OPAQUE)) {
      const RECT& r = *run_.rect;
      Region box = logical_rect_region(state_, r.left, r.top, r.right, r.bottom);
      if (state_.clip) box = Region::combine(box, *state_.clip, RegionOp::And);
      box = Region::combine(box, whole, RegionOp::And);
      if (!keep(blit(box, state_.bk_color, Rung::Opaque))) return FALSE;
    }
    if (!run_.text.empty()) {
      pfo_ = realise(s_, state_, font_);
      if (pfo_ == nullptr) return FALSE;
      engine_font_ = eng::find_font(pfo_.get());
      lay_out();
      if (state_.bk_mode == OPAQUE && (advance_x_ != 0 || advance_y_ != 0)) {
        if (!keep(blit(Region::combine(cell(), area_, RegionOp::And), state_.bk_color, Rung::Opaque))) return FALSE;
      }
      if (!keep(text())) return FALSE;
      if (given_back_) return finish();  // no lines under text that did not print
      if (!keep(lines())) return FALSE;
    }
    return finish();
  }

 private:
  // Records a step's outcome; false when the call must stop (DDI_ERROR or no memory).
  bool keep(Outcome outcome) {
    if (outcome == Outcome::GivenBack) given_back_ = true;
    return outcome != Outcome::Error;
  }

  BOOL finish() {
    if (!given_back_) return TRUE;
    note_rung(s_.hdc, DrawCall::Text, Rung::Failed, 0, 0);
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }

  static Outcome out_of_memory() {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Outcome::Error;
  }

  // The device vector of a logical one (the world transform's linear part).
  void linear(double x, double y, double& dx, double& dy) const {
    dx = x * to_device_.eM11 + y * to_device_.eM21;
    dy = x * to_device_.eM12 + y * to_device_.eM22;
  }

  void lay_out() {
    to_device_ = device_transform(state_.coords);
    double ox = 0, oy = 0;
    apply(to_device_, run_.x, run_.y, ox, oy);
    // Along the baseline and up from it, logical, then on the device.
    const double lbx = std::cos(font_.angle), lby = -std::sin(font_.angle);
    linear(lbx, lby, base_x_, base_y_);
    linear(lby, -lbx, up_x_, up_y_);
    const std::vector<TextChar> chars = split_text(run_.text);
    std::size_t unit = 0;
    for (const TextChar& c : chars) {
      Glyph g;
      g.code = c.code;
      g.wide = c.code > 0xFFFF;
      g.hg = eng::glyph_for_code_point(*engine_font_, c.code);
      g.underlined = run_.underlined != nullptr && unit < run_.underlined->size() && (*run_.underlined)[unit];
      if (run_.dx != nullptr) {
        double sum = 0;
        for (int k = 0; k < c.units; ++k) sum += run_.dx[unit + static_cast<std::size_t>(k)];
        sum = kept(sum);
        g.step_x = sum * base_x_, g.step_y = sum * base_y_;
      } else {
        const POINTL a = eng::glyph_advance(*engine_font_, g.hg);
        g.step_x = a.x / 16.0, g.step_y = a.y / 16.0;
      }
      advance_x_ += g.step_x, advance_y_ += g.step_y;
      unit += static_cast<std::size_t>(c.units);
      glyphs_.push_back(g);
    }
    switch (run_.align & TA_BASELINE) {
      case TA_BASELINE:
        break;
      case TA_BOTTOM:
        ox += up_x_ * font_.descent, oy += up_y_ * font_.descent;
        break;
      default:  // TA_TOP
        ox -= up_x_ * font_.ascent, oy -= up_y_ * font_.ascent;
        break;
    }
    const UINT horizontal = run_.align & TA_CENTER;
    const double share = horizontal == TA_CENTER ? 0.5 : horizontal == TA_RIGHT ? 1.0 : 0.0;
    ox -= advance_x_ * share, oy -= advance_y_ * share;
    origin_x_ = ox, origin_y_ = oy;
    double px = ox, py = oy;
    for (Glyph& g : glyphs_) {
      g.x = kept(px), g.y = kept(py);
      px = kept(px + g.step_x), py = kept(py + g.step_y);
    }
  }

  // The text's cell: from the ascent above the baseline to the descent below it.
  Region cell() const {
    const double ax = up_x_ * font_.ascent, ay = up_y_ * font_.ascent;
    const double dx = -up_x_ * font_.descent, dy = -up_y_ * font_.descent;
    const double x = origin_x_, y = origin_y_;
    return quads_region({{{{x + ax, y + ay},
                           {x + ax + advance_x_, y + ay + advance_y_},
                           {x + dx + advance_x_, y + dy + advance_y_},
                           {x + dx, y + dy}}}});
  }

  ClipPtr clip_for(const RECTL& bounds) const {
    if (cut_) return ClipPtr(eng::make_clip(area_, &bounds, 0, false));
    return ClipPtr(eng::make_clip(area_, &bounds, state_.clip_uniq, !state_.clip.has_value()));
  }

  // A region through DrvBitBlt without source: a single rectangle as the target under the clip,
  // anything else as a clip of its own (DC_COMPLEX, iUniq 0).
  Outcome blit(const Region& dots, COLORREF color, Rung rung) {
    if (dots.empty()) return Outcome::Done;
    const auto hook = s_.hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt, HOOK_BITBLT);
    if (hook == nullptr) return Outcome::GivenBack;
    RECTL target = dots.bounds();
    ClipPtr clip;
    if (dots.is_rectangle()) {
      clip = clip_for(target);
    } else {
      clip.reset(eng::make_clip(dots, nullptr, 0, false));
      if (clip != nullptr) clip->iDComplexity = DC_COMPLEX;
    }
    auto brush = s_.solid(color);
    if (clip == nullptr || brush == nullptr) return out_of_memory();
    POINTL org{state_.brush_org.x, state_.brush_org.y};
    const auto answer = static_cast<ULONG>(
        hook(s_.surface, nullptr, nullptr, clip.get(), nullptr, &target, nullptr, nullptr, brush.get(), &org, kPatCopy));
    note_rung(s_.hdc, DrawCall::Text, rung, INDEX_DrvBitBlt, answer);
    return outcome_of(answer);
  }

  Outcome text() {
    std::vector<Glyph*> narrow, ladder;
    for (Glyph& g : glyphs_) (g.wide ? ladder : narrow).push_back(&g);
    const auto text_hook = s_.hook<TextOutHook>(INDEX_DrvTextOut, HOOK_TEXTOUT);
    const auto mode_hook = driver_hook<GlyphModeHook>(*s_.dc, INDEX_DrvGetGlyphMode);
    const ULONG mode = mode_hook != nullptr ? mode_hook(s_.dc->pdev->dhpdev, pfo_.get()) : FO_GLYPHBITS;
    if (!narrow.empty() && text_hook != nullptr && mode != FO_PATHOBJ) {
      const Outcome o = text_out(text_hook, narrow);
      if (o == Outcome::Error) return o;
      if (o == Outcome::GivenBack) ladder.insert(ladder.begin(), narrow.begin(), narrow.end());
    } else {
      ladder.insert(ladder.begin(), narrow.begin(), narrow.end());
    }
    if (ladder.empty()) return Outcome::Done;
    return ladder_t(ladder);
  }

  Outcome text_out(TextOutHook hook, const std::vector<Glyph*>& glyphs) {
    testing::StringSpec spec;
    for (const Glyph* g : glyphs) {
      spec.text += static_cast<char16_t>(g->code);
      spec.positions.push_back(g->at());
      // Application advances: the placement is not the default one.
      if (run_.dx != nullptr) spec.dx.push_back(static_cast<LONG>(std::lround(std::hypot(g->step_x, g->step_y))));
    }
    spec.origin = spec.positions.front();
    testing::EngineString string(testing::create_string(pfo_.get(), spec));
    if (string == nullptr) return out_of_memory();
    RECTL bounds = string->rclBkGround;
    // The ink may reach past the cell (italics, accents): the clip's bounds cover both.
    for (const Glyph* g : glyphs) {
      const GLYPHDATA* data = eng::glyph_bits(*engine_font_, g->hg);
      if (data == nullptr || data->rclInk.right <= data->rclInk.left) continue;
      const POINTL at = g->at();
      bounds.left = std::min(bounds.left, at.x + data->rclInk.left);
      bounds.top = std::min(bounds.top, at.y + data->rclInk.top);
      bounds.right = std::max(bounds.right, at.x + data->rclInk.right);
      bounds.bottom = std::max(bounds.bottom, at.y + data->rclInk.bottom);
    }
    ClipPtr clip = clip_for(bounds);
    auto fore = s_.solid(state_.text_color);
    auto back = s_.solid(state_.bk_color);
    if (clip == nullptr || fore == nullptr || back == nullptr) return out_of_memory();
    POINTL org{state_.brush_org.x, state_.brush_org.y};
    const auto answer = static_cast<ULONG>(
        hook(s_.surface, string.get(), pfo_.get(), clip.get(), nullptr, nullptr, fore.get(), back.get(), &org, kCopyMix));
    note_rung(s_.hdc, DrawCall::Text, Rung::Hook, INDEX_DrvTextOut, answer);
    return outcome_of(answer);
  }

  Outcome ladder_t(const std::vector<Glyph*>& glyphs) {
    std::vector<Glyph*> refused;
    const auto fill_hook = s_.hook<PFN_DrvFillPath>(INDEX_DrvFillPath, HOOK_FILLPATH);
    auto brush = s_.solid(state_.text_color);
    if (brush == nullptr) return out_of_memory();
    POINTL org{state_.brush_org.x, state_.brush_org.y};
    for (Glyph* g : glyphs) {
      if (fill_hook == nullptr) {
        refused.push_back(g);
        continue;
      }
      HGLYPH hg = g->hg;
      PVOID pv = nullptr;
      if (FONTOBJ_cGetGlyphs(pfo_.get(), FO_PATHOBJ, 1, &hg, &pv) != 1 || pv == nullptr) {
        refused.push_back(g);
        continue;
      }
      const DevicePath outline = placed_outline(static_cast<GLYPHDATA*>(pv)->gdf.ppo, g->at());
      if (outline.empty()) continue;  // no ink
      PathPtr path(eng::make_path(outline, false));
      ClipPtr clip = clip_for(path_bounds(outline));
      if (path == nullptr || clip == nullptr) return out_of_memory();
      const auto answer =
          static_cast<ULONG>(fill_hook(s_.surface, path.get(), clip.get(), brush.get(), &org, kCopyMix, FP_WINDINGMODE));
      note_rung(s_.hdc, DrawCall::Text, Rung::Outline, INDEX_DrvFillPath, answer);
      const Outcome o = outcome_of(answer);
      if (o == Outcome::Error) return o;
      if (o == Outcome::GivenBack) refused.push_back(g);
    }
    if (refused.empty()) return Outcome::Done;
    std::vector<RECTL> rects;
    for (const Glyph* g : refused) {
      if (!add_bits(*g, rects)) return out_of_memory();
    }
    const Region dots = Region::combine(Region::from_rects(rects), area_, RegionOp::And);
    if (dots.empty()) {
      note_rung(s_.hdc, DrawCall::Text, Rung::Region, 0, TRUE);
      return Outcome::Done;
    }
    const auto hook = s_.hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt, HOOK_BITBLT);
    if (hook == nullptr) return Outcome::GivenBack;
    RECTL target = dots.bounds();
    ClipPtr clip(eng::make_clip(dots, nullptr, 0, false));
    if (clip == nullptr) return out_of_memory();
    clip->iDComplexity = DC_COMPLEX;
    const auto answer = static_cast<ULONG>(
        hook(s_.surface, nullptr, nullptr, clip.get(), nullptr, &target, nullptr, nullptr, brush.get(), &org, kPatCopy));
    note_rung(s_.hdc, DrawCall::Text, Rung::Region, INDEX_DrvBitBlt, answer);
    return outcome_of(answer);
  }

  // The set dots of a glyph's bits at its position, as runs. False when the bits cannot be had:
  // the glyph would go missing from the page.
  bool add_bits(const Glyph& g, std::vector<RECTL>& rects) const {
    if (std::abs(g.x) >= kFarthest || std::abs(g.y) >= kFarthest) return true;
    HGLYPH hg = g.hg;
    PVOID pv = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo_.get(), FO_GLYPHBITS, 1, &hg, &pv) != 1 || pv == nullptr) return false;
    const GLYPHBITS* bits = static_cast<GLYPHDATA*>(pv)->gdf.pgb;
    if (bits == nullptr) return false;
    const POINTL at = g.at();
    const LONG left = at.x + bits->ptlOrigin.x, top = at.y + bits->ptlOrigin.y;
    const LONG width = bits->sizlBitmap.cx;
    const std::size_t row_bytes = static_cast<std::size_t>((width + 7) / 8);
    // Only the rows and columns the clip lets through.
    const RECTL& reach = area_.bounds();
    const LONG first_row = std::max<LONG>(0, reach.top - top), last_row = std::min(bits->sizlBitmap.cy, reach.bottom - top);
    const LONG first_col = std::max<LONG>(0, reach.left - left), last_col = std::min(width, reach.right - left);
    for (LONG row = first_row; row < last_row; ++row) {
      const BYTE* line = bits->aj + static_cast<std::size_t>(row) * row_bytes;
      for (LONG col = first_col; col < last_col;) {
        if (((line[col / 8] >> (7 - col % 8)) & 1) == 0) {
          ++col;
          continue;
        }
        const LONG start = col;
        while (col < last_col && ((line[col / 8] >> (7 - col % 8)) & 1) != 0) ++col;
        rects.push_back({left + start, top + row, left + col, top + row + 1});
      }
    }
    return true;
  }

  // Underline and strike-out: a band along each glyph's advance, below the baseline for the
  // underline and through the lower-case letters for the strike-out.
  Outcome lines() {
    const bool underline_all = font_.lf.lfUnderline != 0;
    const bool strike = font_.lf.lfStrikeOut != 0;
    const double thickness = std::max<LONG>(1, font_.em / 14);
    const double under = std::max<LONG>(1, font_.descent / 2);
    const double through = -(font_.ascent / 3);
    std::vector<std::array<std::pair<double, double>, 4>> quads;
    auto band = [&](const Glyph& g, double below) {
      // `below` and the thickness run down from the baseline (opposite the up vector).
      const double tx = -up_x_, ty = -up_y_;
      const double x0 = std::round(g.x) + tx * below, y0 = std::round(g.y) + ty * below;
      const double x1 = x0 + tx * thickness, y1 = y0 + ty * thickness;
      quads.push_back({{{x0, y0}, {x0 + g.step_x, y0 + g.step_y}, {x1 + g.step_x, y1 + g.step_y}, {x1, y1}}});
    };
    for (const Glyph& g : glyphs_) {
      if (underline_all || g.underlined) band(g, under);
      if (strike) band(g, through);
    }
    if (quads.empty()) return Outcome::Done;
    return blit(Region::combine(quads_region(quads), area_, RegionOp::And), state_.text_color, Rung::Lines);
  }

  Session& s_;
  const DcState& state_;
  const RealFont& font_;
  const TextRun& run_;
  Region area_;  // the surface, cut by the DC's clip and an ETO_CLIPPED rectangle
  bool cut_ = false;
  bool given_back_ = false;
  testing::EngineFont pfo_;
  eng::Font* engine_font_ = nullptr;
  XFORM to_device_{1, 0, 0, 1, 0, 0};
  std::vector<Glyph> glyphs_;
  double base_x_ = 1, base_y_ = 0, up_x_ = 0, up_y_ = -1;
  double advance_x_ = 0, advance_y_ = 0;
  double origin_x_ = 0, origin_y_ = 0;
};

}  // namespace

BOOL ddi_text_out(HDC hdc, const DcState& state, const RealFont& font, const TextRun& run) {
  Session session;
  if (!session.open(hdc)) return FALSE;
  TextCall call(session, state, font, run);
  return session.caller_error.kept_if(call.draw() != FALSE) ? TRUE : FALSE;
}

}  // namespace winplat::gdi
