// The DCs' fonts: the face catalogue and matching, HFONT objects, realisation with FreeType (the
// engine's library and font table), metrics, GetTextMetricsW and the extents, and the enumerations.
#include "gdi/font.h"

#include "common/text.h"
#include "eng/font_internal.h"
#include "root/machine.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/testing/fonts.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace winplat::gdi {

namespace {

// The faces are served by the engine's font table (the DejaVu faces stand in for the usual
// names), so that a memory DC and a printer DC draw a name with the same face. New faces go at
// the end: a face's place numbers it for the printer's driver.
constexpr CatalogueFace kCatalogue[] = {
    {u"Arial", FF_SWISS, ANSI_CHARSET, false},
    {u"Courier New", FF_MODERN, ANSI_CHARSET, true},
    {u"Times New Roman", FF_ROMAN, ANSI_CHARSET, false},
    {u"MS Shell Dlg", FF_SWISS, ANSI_CHARSET, false},
    {u"MS Sans Serif", FF_SWISS, ANSI_CHARSET, false},
    {u"Tahoma", FF_SWISS, ANSI_CHARSET, false},
    {u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", FF_MODERN, SHIFTJIS_CHARSET, true},
    {u"\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af", FF_SWISS, SHIFTJIS_CHARSET, false},
    {u"DejaVu Sans", FF_SWISS, ANSI_CHARSET, false},
    {u"DejaVu Serif", FF_ROMAN, ANSI_CHARSET, false},
    {u"DejaVu Sans Mono", FF_MODERN, ANSI_CHARSET, true},
};
constexpr std::size_t kArial = 0, kCourier = 1, kTimes = 2, kGothic = 6, kPGothic = 7;

// Older names the table also serves, matched to the face that stands for them (as the OS's font
// substitutes are); they are not enumerated.
struct Alias {
  std::u16string_view name;
  std::size_t face;
};
constexpr Alias kAliases[] = {
    {u"Helvetica", kArial},
    {u"Times", kTimes},
    {u"Century", kTimes},
    {u"Courier", kCourier},
};

// Face names compare without regard to the case of Latin letters, full-width ones included.
char16_t fold(char16_t unit) {
  if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + 0x20);
  if (unit >= 0xFF21 && unit <= 0xFF3A) return static_cast<char16_t>(unit + 0x20);
  return unit;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

std::u16string_view face_name_of(const LOGFONTW& lf) {
  std::size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n] != 0) ++n;
  return {lf.lfFaceName, n};
}

// A face as the DCs use it: the engine's open face of the file with an FT_Size of the DCs' own.
struct DcFace {
  std::shared_ptr<FT_FaceRec_> face;
  FT_Size size = nullptr;
};

// Faces opened once per file and kept for the process (never destroyed: their sizes stay valid
// for every font realised before the process ends).
const DcFace* open_face(const std::filesystem::path& path) {
  static auto* faces = new std::map<std::string, DcFace>;
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  const auto found = faces->find(path.string());
  if (found != faces->end()) return found->second.face != nullptr ? &found->second : nullptr;
  DcFace made;
  std::error_code error;
  if (eng::freetype_library() != nullptr && std::filesystem::is_regular_file(path, error)) {
    made.face = eng::shared_face(path.string());
    if (made.face != nullptr && (!FT_IS_SCALABLE(made.face.get()) || FT_New_Size(made.face.get(), &made.size) != 0)) {
      made.face = nullptr;
    }
  }
  // A missing file is remembered too, as the folder's contents do not change under a process;
  // tests that move the font folder get a new path and so a new look.
  const auto kept = faces->emplace(path.string(), std::move(made)).first;
  return kept->second.face != nullptr ? &kept->second : nullptr;
}

// The catalogue's face of that weight in the font folder, looked up once per folder: every text
// call realises its font.
const DcFace* face_for(const CatalogueFace& face, bool bold) {
  struct Found {
    std::uint64_t folder = 0;
    bool looked = false;
    const DcFace* face = nullptr;
  };
  static std::array<std::array<Found, 2>, std::size(kCatalogue)> found;
  static std::mutex mutex;
  const bool listed = !std::less<>{}(&face, std::begin(kCatalogue)) && std::less<>{}(&face, std::end(kCatalogue));
  const std::size_t place = listed ? static_cast<std::size_t>(&face - std::begin(kCatalogue)) : found.size();
  const std::uint64_t folder = eng::font_directory_changes();
  if (place < found.size()) {
    const std::lock_guard lock(mutex);
    const Found& known = found[place][bold ? 1 : 0];
    if (known.looked && known.folder == folder) return known.face;
  }
  const auto path = testing::font_file_for(face.name, bold);
  const DcFace* opened = path ? open_face(*path) : nullptr;
  if (place < found.size()) {
    const std::lock_guard lock(mutex);
    found[place][bold ? 1 : 0] = Found{folder, true, opened};
  }
  return opened;
}

LONG scaled(double design, double em, double units_per_em) { return static_cast<LONG>(std::lround(design * em / units_per_em)); }

// The largest em realised, in pixels: far above any text on a page at 600 dpi, and it bounds the
// work of a glyph's bitmap.
constexpr LONG kLargestEm = 4096;

std::shared_ptr<GdiObject> new_font_object(const LOGFONTW& lf) {
  auto object = std::make_shared<GdiObject>(ObjectKind::Font);
  object->font = lf;
  return object;
}

}  // namespace

std::span<const CatalogueFace> font_catalogue() { return kCatalogue; }

const CatalogueFace& match_face(const LOGFONTW& lf) {
  std::u16string_view name = face_name_of(lf);
  if (!name.empty() && name.front() == u'@') name.remove_prefix(1);  // the vertical form of the same face
  for (const auto& face : kCatalogue) {
    if (same_name(face.name, name)) return face;
  }
  for (const auto& alias : kAliases) {
    if (same_name(alias.name, name)) return kCatalogue[alias.face];
  }
  const int pitch = lf.lfPitchAndFamily & 0x03;
  const int family = lf.lfPitchAndFamily & 0xF0;
  if (lf.lfCharSet == SHIFTJIS_CHARSET) return kCatalogue[pitch == FIXED_PITCH ? kGothic : kPGothic];
  if (pitch == FIXED_PITCH || family == FF_MODERN) return kCatalogue[kCourier];
  if (family == FF_ROMAN) return kCatalogue[kTimes];
  return kCatalogue[kArial];
}

std::shared_ptr<GdiObject> find_font(HGDIOBJ handle) {
  if (handle == nullptr) return nullptr;
  return find_object(handle, ObjectKind::Font);
}

HGDIOBJ stock_font(int index) {
  static std::once_flag once;
  static HGDIOBJ system_font = nullptr;
  static HGDIOBJ gui_font = nullptr;
  std::call_once(once, [] {
    LOGFONTW lf{};
    // The system font: a bold sans serif of 16 pixels' cell.
    lf.lfHeight = 16;
    lf.lfWeight = FW_BOLD;
    std::u16string_view name = u"MS Sans Serif";
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    auto system = new_font_object(lf);
    system->stock = true;
    system_font = insert_object(system);
    LOGFONTW gui{};
    gui.lfHeight = -11;  // 8 points at 96 dpi
    gui.lfWeight = FW_NORMAL;
    name = u"MS Shell Dlg";
    std::copy(name.begin(), name.end(), gui.lfFaceName);
    auto object = new_font_object(gui);
    object->stock = true;
    gui_font = insert_object(object);
  });
  if (index == SYSTEM_FONT) return system_font;
  if (index == DEFAULT_GUI_FONT) return gui_font;
  return nullptr;
}

RealFont realise_font(HDC hdc, const DcState& state) {
  RealFont font;
  const std::shared_ptr<GdiObject> object = state.font != nullptr ? state.font : find_font(stock_font(SYSTEM_FONT));
  if (object != nullptr) font.lf = object->font;
  const LOGFONTW& lf = font.lf;
  const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
  font.dpi = dpi > 0 ? dpi : 96;
  font.face = &match_face(lf);
  font.bold = lf.lfWeight >= FW_BOLD;
  font.weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 1, 1000);
  font.angle = (static_cast<double>(lf.lfEscapement % 3600)) * 3.14159265358979323846 / 1800.0;
  const DcFace* dc_face = face_for(*font.face, font.bold);
  if (dc_face == nullptr) dc_face = face_for(kCatalogue[kArial], font.bold);  // a missing file: the sans serif face
  FT_Face ft = dc_face != nullptr ? dc_face->face.get() : nullptr;
  font.ft = ft;
  font.ft_size = dc_face != nullptr ? dc_face->size : nullptr;

  // lfHeight: < 0 the em, > 0 the cell (ascent + descent), 0 twelve points.
  const double requested = lf.lfHeight == 0 ? 12.0 * font.dpi / 72.0 : std::abs(static_cast<double>(lf.lfHeight));
  const auto* os2 = ft != nullptr ? static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)) : nullptr;
  const auto* hhea = ft != nullptr ? static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA)) : nullptr;
  const double upem = ft != nullptr && ft->units_per_EM > 0 ? ft->units_per_EM : 2048.0;
  const double win_ascent = os2 != nullptr ? os2->usWinAscent : (ft != nullptr ? ft->ascender : upem * 0.8);
  const double win_descent = os2 != nullptr ? os2->usWinDescent : (ft != nullptr ? -ft->descender : upem * 0.2);
  const double cell = std::max(1.0, win_ascent + win_descent);
  double em = lf.lfHeight > 0 ? requested * upem / cell : requested;
  em = std::clamp(em, 1.0, static_cast<double>(kLargestEm));
  font.em = static_cast<LONG>(std::lround(em));
  font.ascent = scaled(win_ascent, em, upem);
  font.descent = scaled(win_descent, em, upem);
  font.internal_leading = std::max<LONG>(0, font.height() - font.em);
  if (hhea != nullptr) {
    const double gap = hhea->Line_Gap - ((win_ascent + win_descent) - (hhea->Ascender - hhea->Descender));
    font.external_leading = std::max<LONG>(0, scaled(gap, em, upem));
  }
  const double natural_ave = os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth * em / upem : em / 2;
  // lfWidth asks for an average character width: the glyphs narrow or widen to give it.
  if (lf.lfWidth != 0 && natural_ave > 0) {
    font.x_scale = std::clamp(std::abs(static_cast<double>(lf.lfWidth)) / natural_ave, 1.0 / 64, 64.0);
  }
  // |INT_MIN| is one more than a LONG holds.
  font.ave_width = lf.lfWidth != 0 ? static_cast<LONG>(std::min(std::abs(static_cast<double>(lf.lfWidth)),
                                                                static_cast<double>(std::numeric_limits<LONG>::max())))
                                    : static_cast<LONG>(std::lround(natural_ave));
  font.max_width = ft != nullptr ? static_cast<LONG>(std::lround(ft->max_advance_width * em / upem * font.x_scale)) : font.ave_width;
  const std::u16string_view name = face_name_of(lf);
  font.vertical = !name.empty() && name.front() == u'@';
  if (sized_face(font) != nullptr) {
    const double x_em = std::clamp(std::round(em * font.x_scale), 1.0, static_cast<double>(kLargestEm));
    FT_Set_Pixel_Sizes(ft, static_cast<FT_UInt>(x_em), static_cast<FT_UInt>(font.em));
  }
  return font;
}

FT_Face sized_face(const RealFont& font) {
  if (font.ft == nullptr) return nullptr;
  // Asked for every character measured: most find their size active still.
  if (font.ft->size != font.ft_size && FT_Activate_Size(font.ft_size) != 0) return nullptr;
  return font.ft;
}

bool upright_in_vertical(char32_t code) {
  return (code >= 0x1100 && code <= 0x11FF) || (code >= 0x2E80 && code <= 0xA4CF) || (code >= 0xAC00 && code <= 0xD7A3) ||
         (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF01 && code <= 0xFF60) ||
         (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000;
}

std::vector<TextChar> split_text(std::u16string_view text) {
  std::vector<TextChar> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back({0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2});
      ++i;
    } else {
      out.push_back({unit, 1});
    }
  }
  return out;
}

namespace {

// Advances measured before, by face, size and character: hinting a glyph to learn its advance is
// most of the cost of measuring text, and every text call measures its characters. The faces live
// as long as the process, so their addresses name them.
struct AdvanceKey {
  const void* face;
  unsigned x_ppem, y_ppem;
  long x_scale, y_scale;
  char32_t code;
  bool operator==(const AdvanceKey&) const = default;
};

struct AdvanceKeyHash {
  std::size_t operator()(const AdvanceKey& k) const {
    std::size_t h = std::hash<const void*>{}(k.face);
    for (const std::size_t part : {std::size_t{k.x_ppem}, std::size_t{k.y_ppem}, static_cast<std::size_t>(k.x_scale),
                                   static_cast<std::size_t>(k.y_scale), std::size_t{k.code}}) {
      h = (h ^ part) * 0x100000001B3ull;
    }
    return h;
  }
};

LONG measured_advance(FT_Face face, char32_t code) {
  FT_Set_Transform(face, nullptr, nullptr);
  // The hinted advance of the monochrome rendering, so that measured and drawn text agree.
  if (FT_Load_Char(face, code, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return 0;
  return static_cast<LONG>((face->glyph->advance.x + 32) >> 6);
}

// The advances of the characters below 256 at one face and size, kept apart from the others:
// they are most of what text asks for, and an array is found faster than a hashed key.
struct LatinAdvances {
  AdvanceKey size;  // its code 0
  std::array<LONG, 256> advances;
  std::bitset<256> known;
};

}  // namespace

LONG char_advance(const RealFont& font, char32_t code) {
  // Upright in vertical text, a character takes an em down the line.
  if (font.vertical && upright_in_vertical(code)) return font.em;
  FT_Face ft = sized_face(font);
  if (ft == nullptr) return font.ave_width;
  static std::unordered_map<AdvanceKey, LONG, AdvanceKeyHash> known;
  static std::vector<std::unique_ptr<LatinAdvances>> latin;
  static LatinAdvances* last_latin = nullptr;
  static std::mutex mutex;
  constexpr std::size_t kKnownLimit = 1 << 16;
  constexpr std::size_t kLatinLimit = 256;
  const FT_Size_Metrics& size = ft->size->metrics;
  const AdvanceKey key{ft, size.x_ppem, size.y_ppem, size.x_scale, size.y_scale, code};
  const std::lock_guard lock(mutex);
  if (code < 256) {
    const AdvanceKey at_size{ft, size.x_ppem, size.y_ppem, size.x_scale, size.y_scale, 0};
    if (last_latin == nullptr || last_latin->size != at_size) {
      const auto it = std::find_if(latin.begin(), latin.end(), [&](const auto& l) { return l->size == at_size; });
      if (it != latin.end()) {
        last_latin = it->get();
      } else {
        if (latin.size() >= kLatinLimit) latin.clear();
        latin.push_back(std::make_unique<LatinAdvances>(LatinAdvances{at_size, {}, {}}));
        last_latin = latin.back().get();
      }
    }
    if (!last_latin->known[code]) {
      last_latin->advances[code] = measured_advance(ft, code);
      last_latin->known[code] = true;
    }
    return last_latin->advances[code];
  }
  if (const auto it = known.find(key); it != known.end()) return it->second;
  const LONG advance = measured_advance(ft, code);
  if (known.size() >= kKnownLimit) known.clear();
  known.emplace(key, advance);
  return advance;
}

LONG text_width(const RealFont& font, std::u16string_view text) {
  // Summed in 64 bits and held at LONG's range: a long text in a wide font outgrows it.
  long long width = 0;
  for (const TextChar& c : split_text(text)) {
    width = std::clamp<long long>(width + char_advance(font, c.code), std::numeric_limits<LONG>::min(),
                                  std::numeric_limits<LONG>::max());
  }
  return static_cast<LONG>(width);
}

void fill_text_metrics(const RealFont& font, TEXTMETRICW& tm) {
  tm = TEXTMETRICW{};
  tm.tmHeight = font.height();
  tm.tmAscent = font.ascent;
  tm.tmDescent = font.descent;
  tm.tmInternalLeading = font.internal_leading;
  tm.tmExternalLeading = font.external_leading;
  tm.tmAveCharWidth = font.ave_width;
  tm.tmMaxCharWidth = font.max_width;
  tm.tmWeight = font.bold ? FW_BOLD : font.weight;
  tm.tmDigitizedAspectX = font.dpi;
  tm.tmDigitizedAspectY = font.dpi;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font.lf.lfItalic != 0 ? 1 : 0;
  tm.tmUnderlined = font.lf.lfUnderline != 0 ? 1 : 0;
  tm.tmStruckOut = font.lf.lfStrikeOut != 0 ? 1 : 0;
  tm.tmPitchAndFamily =
      static_cast<BYTE>(font.face->family | TMPF_TRUETYPE | TMPF_VECTOR | (font.face->fixed ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = font.face->charset;
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

namespace {

HFONT insert_font(const LOGFONTW& lf) {
  auto object = std::make_shared<GdiObject>(ObjectKind::Font);
  object->font = lf;
  return reinterpret_cast<HFONT>(insert_object(std::move(object)));
}

// The DC's state with its font realised, for the measuring calls.
std::shared_ptr<DcState> measuring_dc(HDC hdc, RealFont& font) {
  auto state = find_dc_state(hdc);
  if (state != nullptr) font = realise_font(hdc, *state);
  return state;
}

}  // namespace

extern "C" WINPLAT_EXPORT HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
  if (lplf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW lf = *lplf;
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return insert_font(lf);
}

extern "C" WINPLAT_EXPORT HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
  if (lplf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW lf{};
  std::memcpy(&lf, lplf, offsetof(LOGFONTA, lfFaceName));
  std::size_t n = 0;
  while (n < LF_FACESIZE && lplf->lfFaceName[n] != 0) ++n;
  // Japanese face names come in Shift-JIS whatever the ANSI code page is.
  const UINT code_page = lplf->lfCharSet == SHIFTJIS_CHARSET ? 932 : CP_ACP;
  if (n > 0) {
    MultiByteToWideChar(code_page, 0, lplf->lfFaceName, static_cast<int>(n), lf.lfFaceName, LF_FACESIZE - 1);
  }
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return insert_font(lf);
}

namespace {

template <typename Char>
void fill_logfont(Char& lf, int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily) {
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  lf.lfItalic = static_cast<BYTE>(bItalic != 0);
  lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(iCharSet);
  lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
  lf.lfQuality = static_cast<BYTE>(iQuality);
  lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
}

}  // namespace

extern "C" WINPLAT_EXPORT HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation,
                                                   int cWeight, DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut,
                                                   DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                                                   DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName) {
  LOGFONTW lf{};
  fill_logfont(lf, cHeight, cWidth, cEscapement, cOrientation, cWeight, bItalic, bUnderline, bStrikeOut, iCharSet,
               iOutPrecision, iClipPrecision, iQuality, iPitchAndFamily);
  for (int i = 0; pszFaceName != nullptr && i < LF_FACESIZE - 1 && pszFaceName[i] != 0; ++i) lf.lfFaceName[i] = pszFaceName[i];
  return CreateFontIndirectW(&lf);
}

extern "C" WINPLAT_EXPORT HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation,
                                                   int cWeight, DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut,
                                                   DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                                                   DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName) {
  LOGFONTA lf{};
  fill_logfont(lf, cHeight, cWidth, cEscapement, cOrientation, cWeight, bItalic, bUnderline, bStrikeOut, iCharSet,
               iOutPrecision, iClipPrecision, iQuality, iPitchAndFamily);
  for (int i = 0; pszFaceName != nullptr && i < LF_FACESIZE - 1 && pszFaceName[i] != 0; ++i) lf.lfFaceName[i] = pszFaceName[i];
  return CreateFontIndirectA(&lf);
}

extern "C" WINPLAT_EXPORT int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  const auto font = find_font(reinterpret_cast<HGDIOBJ>(h));
  if (font == nullptr) return 0;
  if (pv == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  if (c <= 0) return 0;
  const int n = std::min<int>(c, static_cast<int>(sizeof(LOGFONTW)));
  std::memcpy(pv, &font->font, static_cast<std::size_t>(n));
  return n;
}

namespace {

// What the enumerations hand their callback: room for the extended records callers may read.
struct EnumLogFont {
  LOGFONTW lf;
  WCHAR full_name[64];
  WCHAR style[32];
  WCHAR script[32];
};
struct EnumTextMetric {
  TEXTMETRICW tm;
  DWORD flags;
  UINT size_em;
  UINT cell_height;
  UINT avg_width;
  DWORD signature[6];
};

// Whether the machine's configuration lists the face among those installed (every face when it
// lists none).
bool face_installed(std::u16string_view face) {
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr) return true;
  const auto found = machine->values.find("installed_faces");
  if (found == machine->values.end() || found->second.empty()) return true;
  const std::u16string listed = winplat::text::to_utf16(found->second);
  std::size_t start = 0;
  while (start <= listed.size()) {
    std::size_t end = listed.find(u',', start);
    if (end == std::u16string::npos) end = listed.size();
    if (same_name(std::u16string_view(listed).substr(start, end - start), face)) return true;
    start = end + 1;
  }
  return false;
}

int enumerate(HDC hdc, std::u16string_view name, BYTE charset, FONTENUMPROCW proc, LPARAM lparam) {
  if (proc == nullptr) return 0;
  const auto state = find_dc_state(hdc);
  int result = 1;
  for (const auto& face : font_catalogue()) {
    if (!face_installed(face.name)) continue;
    for (int vertical = 0; vertical < (face.charset == SHIFTJIS_CHARSET ? 2 : 1); ++vertical) {
      std::u16string listed = vertical ? u"@" : u"";
      listed += face.name;
      if (!name.empty() && !same_name(listed, name)) continue;
      if (charset != DEFAULT_CHARSET && charset != face.charset) continue;
      EnumLogFont elf{};
      EnumTextMetric etm{};
      elf.lf.lfCharSet = face.charset;
      elf.lf.lfPitchAndFamily = static_cast<BYTE>(face.family | (face.fixed ? FIXED_PITCH : VARIABLE_PITCH));
      elf.lf.lfWeight = FW_NORMAL;
      elf.lf.lfOutPrecision = OUT_STROKE_PRECIS;
      elf.lf.lfClipPrecision = CLIP_STROKE_PRECIS;
      elf.lf.lfQuality = DRAFT_QUALITY;
      std::copy_n(listed.begin(), std::min<std::size_t>(listed.size(), LF_FACESIZE - 1), elf.lf.lfFaceName);
      std::copy_n(listed.begin(), std::min<std::size_t>(listed.size(), 63), elf.full_name);
      std::copy_n(u"Regular", 7, elf.style);
      if (state != nullptr) {
        DcState probe;
        probe.font = new_font_object(elf.lf);
        fill_text_metrics(realise_font(hdc, probe), etm.tm);
        elf.lf.lfHeight = etm.tm.tmHeight;
        elf.lf.lfWidth = etm.tm.tmAveCharWidth;
      }
      etm.size_em = 2048;
      result = proc(&elf.lf, &etm.tm, TRUETYPE_FONTTYPE, lparam);
      if (result == 0) return 0;
    }
  }
  return result;
}

}  // namespace

extern "C" WINPLAT_EXPORT int WINAPI EnumFontsW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam) {
  std::u16string_view name = lpLogfont != nullptr ? std::u16string_view(lpLogfont) : std::u16string_view();
  return enumerate(hdc, name, DEFAULT_CHARSET, lpProc, lParam);
}

extern "C" WINPLAT_EXPORT int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc,
                                                         LPARAM lParam, DWORD) {
  if (lpLogfont == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return enumerate(hdc, face_name_of(*lpLogfont), lpLogfont->lfCharSet, lpProc, lParam);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  RealFont font;
  if (lptm == nullptr || measuring_dc(hdc, font) == nullptr) return FALSE;
  fill_text_metrics(font, *lptm);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  RealFont font;
  if (psizl == nullptr || c < 0 || (lpString == nullptr && c > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (measuring_dc(hdc, font) == nullptr) return FALSE;
  psizl->cx = c == 0 ? 0 : text_width(font, std::u16string_view(lpString, static_cast<std::size_t>(c)));
  psizl->cy = font.height();
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  if (c < 0 || (lpString == nullptr && c > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string wide(static_cast<std::size_t>(c), u'\0');
  const int n = c == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, lpString, c, wide.data(), c);
  return GetTextExtentPoint32W(hdc, wide.data(), n, psizl);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer) {
  RealFont font;
  if (lpBuffer == nullptr || iLast < iFirst || iLast > 0x10FFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (measuring_dc(hdc, font) == nullptr) return FALSE;
  for (UINT code = iFirst; code <= iLast; ++code) lpBuffer[code - iFirst] = char_advance(font, code);
  return TRUE;
}

extern "C" WINPLAT_EXPORT int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  RealFont font;
  if (measuring_dc(hdc, font) == nullptr) return 0;
  const std::u16string_view name = font.face->name;
  if (lpName == nullptr) return static_cast<int>(name.size()) + 1;
  if (c <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(c) - 1);
  std::copy_n(name.begin(), n, lpName);
  lpName[n] = 0;
  return static_cast<int>(n) + 1;
}

extern "C" WINPLAT_EXPORT UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return GDI_ERROR;
  const UINT old = state->text_align;
  state->text_align = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
  return old;
}

extern "C" WINPLAT_EXPORT UINT WINAPI GetTextAlign(HDC hdc) {
  const auto state = find_dc_state(hdc);
  return state == nullptr ? GDI_ERROR : state->text_align;
}
