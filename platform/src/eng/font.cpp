// The engine's realised fonts: FONTOBJ, its metrics (IFIMETRICS), its notional-to-device
// transform and its glyphs as bits or outlines, made with FreeType from the platform's font
// table (DejaVu faces serving the usual face names) or from canned faces that tests register.
//
// Notional space is the face's design units with y growing downward, as on the page, so an
// upright font's transform is a plain positive scale and a font turned by 90 degrees has
// M12 < 0 < M21. FreeType works with y up; the conversion happens where the two meet.
#include "common/file_stamp.h"
#include "eng/font_internal.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/testing/fonts.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace winplat::eng {

namespace {

using testing::CannedFace;

constexpr const char* kDefaultFontDirectory = "/usr/share/fonts/truetype/dejavu";
#define kIpaFontDirectory "/usr/share/fonts/opentype/ipafont-gothic"
// The largest em the engine realises, in dots: far above any text, and it bounds glyph bitmaps.
constexpr double kLargestEm = 8192.0;
// The slant of simulated italics: x moves by this much per unit of height.
constexpr double kItalicSlant = 0.2126;
constexpr double kPi = 3.14159265358979323846;

FT_Library library() {
  // Made once and kept for the process: faces of every font come from it.
  static FT_Library instance = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return instance;
}

std::optional<std::filesystem::path>& directory_override() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// Counts the changes of the font folder: what was looked up in one folder holds while it stays.
std::uint64_t& directory_changes() {
  static std::uint64_t changes = 0;
  return changes;
}

std::vector<CannedFace>& canned_faces() {
  static std::vector<CannedFace> faces;
  return faces;
}

// Face names compare without regard to the case of Latin letters.
std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (auto& unit : out) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    // Full-width Latin capitals, as in the Japanese face names.
    if (unit >= 0xFF21 && unit <= 0xFF3A) unit = static_cast<char16_t>(unit + 0x20);
  }
  return out;
}

struct TableEntry {
  std::u16string_view name;
  const char* regular;
  const char* bold;
  BYTE family;
};

// The usual face names and the DejaVu faces that serve them (the core set: regular and bold).
constexpr TableEntry kFontTable[] = {
    {u"arial", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", FF_SWISS},
    {u"helvetica", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", FF_SWISS},
    {u"dejavu sans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", FF_SWISS},
    {u"times new roman", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", FF_ROMAN},
    {u"times", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", FF_ROMAN},
    {u"century", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", FF_ROMAN},
    {u"dejavu serif", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", FF_ROMAN},
    {u"courier new", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", FF_MODERN},
    {u"courier", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", FF_MODERN},
    {u"dejavu sans mono", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", FF_MODERN},
    {u"ms shell dlg", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", FF_SWISS},
    {u"ms sans serif", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", FF_SWISS},
    {u"tahoma", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", FF_SWISS},
    // The Japanese Gothic faces (fixed and proportional); they have no bold face. Their folder is
    // their package's, whatever the DejaVu folder is.
    {u"\uff4d\uff53 \u30b4\u30b7\u30c3\u30af", kIpaFontDirectory "/ipag.ttf", kIpaFontDirectory "/ipag.ttf", FF_MODERN},
    {u"\uff4d\uff53 \uff50\u30b4\u30b7\u30c3\u30af", kIpaFontDirectory "/ipagp.ttf", kIpaFontDirectory "/ipagp.ttf",
     FF_SWISS},
};

const TableEntry* table_entry(std::u16string_view face) {
  const std::u16string key = folded(face);
  for (const auto& entry : kFontTable) {
    if (entry.name == key) return &entry;
  }
  return nullptr;
}

const CannedFace* canned_face(std::u16string_view face) {
  const std::u16string key = folded(face);
  for (const auto& canned : canned_faces()) {
    if (folded(canned.name) == key) return &canned;
  }
  return nullptr;
}

std::u16string widen(const char* text) {
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

SHORT clamp_short(long value) { return static_cast<SHORT>(std::clamp<long>(value, -32768, 32767)); }

// The face facts IFIMETRICS is built from, in design units.
struct FaceFacts {
  std::u16string family_name;  // the name asked for
  std::u16string style_name;
  std::u16string unique_name;
  BYTE charset = ANSI_CHARSET;
  BYTE pitch_and_family = VARIABLE_PITCH | FF_DONTCARE;
  USHORT weight = 400;
  USHORT selection = 0;
  USHORT type = 0;
  bool fixed = false;
  SHORT units_per_em = 2048;
  SHORT win_ascender = 0, win_descender = 0;
  SHORT mac_ascender = 0, mac_descender = 0, mac_line_gap = 0;
  SHORT typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
  SHORT average_width = 0, max_increment = 0;
  SHORT cap_height = 0, x_height = 0;
  SHORT sub_x = 0, sub_y = 0, sub_dx = 0, sub_dy = 0, super_x = 0, super_y = 0, super_dx = 0, super_dy = 0;
  SHORT underscore_size = 0, underscore_position = 0, strikeout_size = 0, strikeout_position = 0;
  WCHAR first_char = 0x20, last_char = 0xFFFF, default_char = 0x20, break_char = 0x20;
  RECTL font_box{};
  BYTE vendor[4] = {};
  BYTE panose[10] = {};
};

// IFIMETRICS with its four names after it, in storage aligned for the record.
std::vector<std::max_align_t> build_metrics(const FaceFacts& facts) {
  const std::u16string* names[4] = {&facts.family_name, &facts.style_name, &facts.family_name, &facts.unique_name};
  std::size_t size = sizeof(IFIMETRICS);
  PTRDIFF offsets[4];
  for (int i = 0; i < 4; ++i) {
    offsets[i] = static_cast<PTRDIFF>(size);
    size += (names[i]->size() + 1) * sizeof(WCHAR);
  }
  size = (size + 7) / 8 * 8;
  std::vector<std::max_align_t> storage((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  auto* bytes = reinterpret_cast<BYTE*>(storage.data());
  auto* ifi = reinterpret_cast<IFIMETRICS*>(bytes);
  ifi->cjThis = static_cast<ULONG>(size);
  ifi->dpwszFamilyName = offsets[0];
  ifi->dpwszStyleName = offsets[1];
  ifi->dpwszFaceName = offsets[2];
  ifi->dpwszUniqueName = offsets[3];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(bytes + offsets[i], names[i]->c_str(), (names[i]->size() + 1) * sizeof(WCHAR));
  }
  ifi->jWinCharSet = facts.charset;
  ifi->jWinPitchAndFamily = facts.pitch_and_family;
  ifi->usWinWeight = facts.weight;
  ifi->flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | FM_INFO_RETURNS_OUTLINES |
                FM_INFO_RETURNS_BITMAPS | FM_INFO_RIGHT_HANDED |
                (facts.fixed ? FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH : 0);
  ifi->fsSelection = facts.selection;
  ifi->fsType = facts.type;
  ifi->fwdUnitsPerEm = facts.units_per_em;
  ifi->fwdLowestPPEm = 1;
  ifi->fwdWinAscender = facts.win_ascender;
  ifi->fwdWinDescender = facts.win_descender;
  ifi->fwdMacAscender = facts.mac_ascender;
  ifi->fwdMacDescender = facts.mac_descender;
  ifi->fwdMacLineGap = facts.mac_line_gap;
  ifi->fwdTypoAscender = facts.typo_ascender;
  ifi->fwdTypoDescender = facts.typo_descender;
  ifi->fwdTypoLineGap = facts.typo_line_gap;
  ifi->fwdAveCharWidth = facts.average_width;
  ifi->fwdMaxCharInc = facts.max_increment;
  ifi->fwdCapHeight = facts.cap_height;
  ifi->fwdXHeight = facts.x_height;
  ifi->fwdSubscriptXSize = facts.sub_x;
  ifi->fwdSubscriptYSize = facts.sub_y;
  ifi->fwdSubscriptXOffset = facts.sub_dx;
  ifi->fwdSubscriptYOffset = facts.sub_dy;
  ifi->fwdSuperscriptXSize = facts.super_x;
  ifi->fwdSuperscriptYSize = facts.super_y;
  ifi->fwdSuperscriptXOffset = facts.super_dx;
  ifi->fwdSuperscriptYOffset = facts.super_dy;
  ifi->fwdUnderscoreSize = facts.underscore_size;
  ifi->fwdUnderscorePosition = facts.underscore_position;
  ifi->fwdStrikeoutSize = facts.strikeout_size;
  ifi->fwdStrikeoutPosition = facts.strikeout_position;
  ifi->chFirstChar = static_cast<BYTE>(std::min<WCHAR>(facts.first_char, 0xFF));
  ifi->chLastChar = static_cast<BYTE>(std::min<WCHAR>(facts.last_char, 0xFF));
  ifi->chDefaultChar = static_cast<BYTE>(std::min<WCHAR>(facts.default_char, 0xFF));
  ifi->chBreakChar = static_cast<BYTE>(std::min<WCHAR>(facts.break_char, 0xFF));
  ifi->wcFirstChar = facts.first_char;
  ifi->wcLastChar = facts.last_char;
  ifi->wcDefaultChar = facts.default_char;
  ifi->wcBreakChar = facts.break_char;
  ifi->ptlBaseline = {1, 0};
  ifi->ptlAspect = {1, 1};
  ifi->ptlCaret = {0, 1};
  ifi->rclFontBox = facts.font_box;
  std::memcpy(ifi->achVendId, facts.vendor, 4);
  std::memcpy(&ifi->panose, facts.panose, sizeof ifi->panose);
  return storage;
}

FaceFacts facts_of(FT_Face face, const TableEntry& entry) {
  FaceFacts facts;
  facts.style_name = widen(face->style_name);
  facts.unique_name = widen(face->family_name) + u":" + facts.style_name;
  facts.fixed = FT_IS_FIXED_WIDTH(face) != 0;
  facts.pitch_and_family = static_cast<BYTE>((facts.fixed ? FIXED_PITCH : VARIABLE_PITCH) | entry.family);
  facts.units_per_em = clamp_short(face->units_per_EM);
  facts.font_box = {static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax), static_cast<LONG>(face->bbox.xMax),
                    static_cast<LONG>(face->bbox.yMin)};
  facts.mac_ascender = clamp_short(face->ascender);
  facts.mac_descender = clamp_short(face->descender);
  facts.mac_line_gap = clamp_short(face->height - face->ascender + face->descender);
  facts.max_increment = clamp_short(face->max_advance_width);
  facts.underscore_position = clamp_short(face->underline_position);
  facts.underscore_size = clamp_short(face->underline_thickness);
  facts.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
  facts.selection = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FM_SEL_BOLD : FM_SEL_REGULAR;
  facts.win_ascender = facts.mac_ascender;
  facts.win_descender = clamp_short(-face->descender);
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 != nullptr) {
    facts.weight = os2->usWeightClass;
    // The first seven selection bits mean the same in the face file and in IFIMETRICS.
    facts.selection = static_cast<USHORT>(os2->fsSelection & 0x7F);
    facts.type = os2->fsType;
    facts.win_ascender = clamp_short(os2->usWinAscent);
    facts.win_descender = clamp_short(os2->usWinDescent);
    facts.typo_ascender = os2->sTypoAscender;
    facts.typo_descender = os2->sTypoDescender;
    facts.typo_line_gap = os2->sTypoLineGap;
    facts.average_width = os2->xAvgCharWidth;
    facts.sub_x = os2->ySubscriptXSize;
    facts.sub_y = os2->ySubscriptYSize;
    facts.sub_dx = os2->ySubscriptXOffset;
    facts.sub_dy = os2->ySubscriptYOffset;
    facts.super_x = os2->ySuperscriptXSize;
    facts.super_y = os2->ySuperscriptYSize;
    facts.super_dx = os2->ySuperscriptXOffset;
    facts.super_dy = os2->ySuperscriptYOffset;
    facts.strikeout_size = os2->yStrikeoutSize;
    facts.strikeout_position = os2->yStrikeoutPosition;
    if (os2->version >= 2) {
      facts.cap_height = os2->sCapHeight;
      facts.x_height = os2->sxHeight;
    }
    facts.first_char = os2->usFirstCharIndex;
    facts.last_char = os2->usLastCharIndex;
    std::memcpy(facts.vendor, os2->achVendID, 4);
    std::memcpy(facts.panose, os2->panose, 10);
  }
  return facts;
}

FaceFacts facts_of(const CannedFace& canned) {
  FaceFacts facts;
  facts.style_name = canned.weight >= 600 ? (canned.italic ? u"Bold Italic" : u"Bold") : (canned.italic ? u"Italic" : u"Regular");
  facts.unique_name = canned.name + u":" + facts.style_name;
  facts.charset = canned.charset;
  facts.pitch_and_family = canned.pitch_and_family;
  facts.fixed = (canned.pitch_and_family & 3) == FIXED_PITCH;
  facts.weight = canned.weight;
  facts.selection = static_cast<USHORT>((canned.italic ? FM_SEL_ITALIC : 0) | (canned.weight >= 600 ? FM_SEL_BOLD : 0));
  if (facts.selection == 0) facts.selection = FM_SEL_REGULAR;
  facts.units_per_em = canned.units_per_em;
  facts.win_ascender = facts.mac_ascender = facts.typo_ascender = canned.ascender;
  facts.win_descender = canned.descender;
  facts.mac_descender = facts.typo_descender = clamp_short(-canned.descender);
  facts.average_width = canned.average_width;
  facts.max_increment = canned.max_increment;
  facts.underscore_size = clamp_short(canned.units_per_em / 20);
  facts.underscore_position = clamp_short(-canned.descender / 2);
  facts.strikeout_size = facts.underscore_size;
  facts.strikeout_position = clamp_short(canned.ascender / 3);
  facts.font_box = {0, canned.ascender, canned.max_increment, -canned.descender};
  facts.first_char = canned.glyphs.empty() ? 0 : canned.glyphs.front().character;
  facts.last_char = canned.glyphs.empty() ? 0 : canned.glyphs.back().character;
  return facts;
}

// A glyph the font has made, kept while the font lives (the driver holds pointers into it).
struct GlyphEntry {
  GLYPHDATA data{};
  std::unique_ptr<BYTE[]> bits;  // the GLYPHBITS
  PATHOBJ* path = nullptr;
};

LONG fix_of(double dots) { return static_cast<LONG>(std::lround(dots * 16.0)); }

// ---- Open faces ---------------------------------------------------------------------------------

// A font file opened with FreeType, shared by every realisation of it: opening and parsing the
// file is most of the cost of a text call otherwise. Each realisation has its own FT_Size on it
// and sets the face's transform whenever it loads a glyph.
struct OpenFace {
  std::string path;
  FT_Long index = 0;
  // Unique to this opening for the life of the process: the glyph cache's name for the file as
  // it was (a replaced file is opened afresh and gets a new one).
  std::uint64_t serial = 0;
  // What the file was when opened, and the file itself held open to look at it again without
  // its path being walked at every realisation: a file rewritten, or replaced or removed under
  // its name (which leaves the held file without a name), is opened afresh.
  FileStamp stamp;
  int file = -1;
  FT_Face face = nullptr;
  // The glyphs of the characters below 256 in the face's Unicode map (which every font made
  // from it selects), found as strings ask for them: kUnknownGlyph until then.
  static constexpr FT_UInt kUnknownGlyph = ~FT_UInt{0};
  std::array<FT_UInt, 256> latin_glyphs = make_unknown();

  OpenFace() = default;
  OpenFace(const OpenFace&) = delete;
  static std::array<FT_UInt, 256> make_unknown() {
    std::array<FT_UInt, 256> glyphs;
    glyphs.fill(kUnknownGlyph);
    return glyphs;
  }
  OpenFace& operator=(const OpenFace&) = delete;
  ~OpenFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (file >= 0) ::close(file);
  }

  bool unchanged() const {
    struct stat status {};
    return ::fstat(file, &status) == 0 && status.st_nlink > 0 && stamp_of(status) == stamp;
  }
};

// The faces opened last, most recent first. A face leaving the cache stays open while fonts
// realised from it live; it is closed with the last of them.
class FaceCache {
 public:
  static constexpr std::size_t kLimit = 16;

  std::shared_ptr<OpenFace> open(const std::string& path, FT_Long index) {
    for (auto it = faces_.begin(); it != faces_.end(); ++it) {
      if ((*it)->path != path || (*it)->index != index) continue;
      if ((*it)->unchanged()) {
        faces_.splice(faces_.begin(), faces_, it);
        return faces_.front();
      }
      faces_.erase(it);
      break;
    }
    if (library() == nullptr) return nullptr;
    auto made = std::make_shared<OpenFace>();
    made->file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (made->file < 0 || ::fstat(made->file, &status) != 0) return nullptr;
    made->path = path;
    made->index = index;
    made->stamp = stamp_of(status);
    made->serial = ++opened_;
    if (FT_New_Face(library(), path.c_str(), index, &made->face) != 0) {
      made->face = nullptr;
      return nullptr;  // not kept: the file may become readable later
    }
    faces_.push_front(made);
    if (faces_.size() > kLimit) faces_.pop_back();
    return made;
  }

  unsigned opened() const { return static_cast<unsigned>(opened_); }
  std::size_t kept() const { return faces_.size(); }

 private:
  std::list<std::shared_ptr<OpenFace>> faces_;
  std::uint64_t opened_ = 0;
};

// One for the process; its faces are closed at exit (fonts still alive keep theirs).
FaceCache& face_cache() {
  static FaceCache cache;
  return cache;
}

}  // namespace

std::uint64_t font_directory_changes() { return directory_changes(); }

std::shared_ptr<FT_FaceRec_> shared_face(const std::string& path) {
  std::shared_ptr<OpenFace> open = face_cache().open(path, 0);
  if (open == nullptr || open->face == nullptr) return nullptr;
  return std::shared_ptr<FT_FaceRec_>(open, open->face);
}

namespace {

// ---- Rendered glyphs ----------------------------------------------------------------------------

// Everything a file face's glyph bits and metrics depend on: the opened file, the notional-to-
// device matrix (which gives the size and the turn), the simulated slant and emboldening. Kept as
// bit patterns, so that equal keys are equal renditions and the order is total.
using RenditionKey = std::array<std::uint64_t, 7>;

// A glyph as a rendition of it came out: its GLYPHDATA, whose bits pointer is to its GLYPHBITS.
struct RenderedGlyph {
  GLYPHDATA data{};
  std::unique_ptr<BYTE[]> bits;
  std::size_t size = 0;
};

// The glyphs of one rendition. Fonts of the rendition hold it and hand the driver pointers into
// it: a rendition the cache lets go stays whole while a font still holds it.
struct Rendition {
  RenditionKey key;
  std::unordered_map<HGLYPH, RenderedGlyph> glyphs;
  std::size_t bytes = 0;
  bool kept = false;  // in the cache (its bytes counted there)
};

// Glyphs rendered from file faces, kept across realisations: every text call realises its font
// afresh, and rasterising the same glyphs again and again was most of the cost of text. The
// renditions used last are kept, up to a budget of glyph bytes and a number of renditions; a font
// holds the rendition it takes its glyphs from, so what leaves the cache leaves no font short,
// and no glyph is copied into a font.
class GlyphCache {
 public:
  static constexpr std::size_t kByteBudget = std::size_t{4} << 20;
  static constexpr std::size_t kRenditionLimit = 64;

  // The rendition of `key`, brought forward, or a new empty one.
  std::shared_ptr<Rendition> rendition(const RenditionKey& key) {
    for (auto it = renditions_.begin(); it != renditions_.end(); ++it) {
      if ((*it)->key != key) continue;
      if (it != renditions_.begin()) renditions_.splice(renditions_.begin(), renditions_, it);
      return renditions_.front();
    }
    auto made = std::make_shared<Rendition>();
    made->key = key;
    made->kept = true;
    renditions_.push_front(made);
    trim();
    return made;
  }

  // Keeps a glyph just rendered in its rendition; `data`'s bits pointer is set to the kept bits.
  const GLYPHDATA& store(Rendition& rendition, HGLYPH glyph, const GLYPHDATA& data, std::unique_ptr<BYTE[]> bits,
                         std::size_t size) {
    ++rendered_;
    RenderedGlyph& kept = rendition.glyphs[glyph];
    rendition.bytes = rendition.bytes - kept.size + size;
    if (rendition.kept) bytes_ = bytes_ - kept.size + size;
    kept.data = data;
    kept.bits = std::move(bits);
    kept.size = size;
    kept.data.gdf.pgb = reinterpret_cast<GLYPHBITS*>(kept.bits.get());
    trim();
    return kept.data;
  }

  unsigned rendered() const { return rendered_; }
  std::size_t renditions() const { return renditions_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  // The oldest renditions go first; the one used last goes last, when it alone is over budget.
  void trim() {
    while (!renditions_.empty() && (bytes_ > kByteBudget || renditions_.size() > kRenditionLimit)) {
      bytes_ -= renditions_.back()->bytes;
      renditions_.back()->kept = false;
      renditions_.pop_back();
    }
  }

  std::list<std::shared_ptr<Rendition>> renditions_;  // most recently used first
  std::size_t bytes_ = 0;
  unsigned rendered_ = 0;
};

GlyphCache& glyph_cache() {
  static GlyphCache cache;
  return cache;
}

}  // namespace

struct Font {
  FONTOBJ object{};
  // Faces: one of these three. A file face is shared with other fonts of the same file; the
  // size and transform are this font's own and are set on the face before each glyph is loaded.
  std::shared_ptr<OpenFace> open_face;
  FT_Face face = nullptr;
  FT_Size size = nullptr;  // made when the first glyph is rendered: most fonts find theirs cached
  FT_F26Dot6 char_width = 0, char_height = 0;  // the size to set on it
  std::optional<RenditionKey> rendition;  // a file face's, for the glyph cache
  std::shared_ptr<Rendition> rendered;    // its glyphs, taken from the cache at the first glyph
  bool transformed = false;
  FT_Matrix matrix{};
  std::optional<CannedFace> canned;
  bool device = false;
  DHPDEV dhpdev = nullptr;
  PFN_DrvQueryFont query_font = nullptr;
  PFN_DrvQueryFontData query_font_data = nullptr;

  std::vector<std::max_align_t> metrics;  // IFIMETRICS of the face (not for device fonts)
  IFIMETRICS* device_metrics = nullptr;
  // Notional (design units, y down) to device.
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1;
  double sx = 1, sy = 1;  // the lengths of the transformed unit vectors along x and y
  bool italic = false;    // simulated
  double bold_strength = 0;  // simulated bold, 26.6 dots added to each side of the outline
  XFORMOBJ* xform = nullptr;
  // Looked up for every character of every string: hashed, not ordered.
  std::unordered_map<HGLYPH, std::unique_ptr<GlyphEntry>> bit_glyphs;
  std::map<HGLYPH, std::unique_ptr<GlyphEntry>> path_glyphs;
  std::map<HGLYPH, POINTL> device_advances;

  const IFIMETRICS* ifi() const {
    return device ? device_metrics : reinterpret_cast<const IFIMETRICS*>(metrics.data());
  }

  ~Font() {
    for (auto& [glyph, entry] : path_glyphs) {
      if (entry->path != nullptr) EngDeletePath(entry->path);
    }
    if (size != nullptr) FT_Done_Size(size);  // before open_face lets the face go
    if (xform != nullptr) testing::delete_xform(xform);
  }
};

namespace {

std::map<const FONTOBJ*, std::unique_ptr<Font>>& fonts() {
  static std::map<const FONTOBJ*, std::unique_ptr<Font>> table;
  return table;
}

ULONG next_uniq() {
  static ULONG counter = 0;
  if (++counter == 0) ++counter;
  return counter;
}

// ---- Outlines ---------------------------------------------------------------------------

// A canned glyph's outline on the device, in FreeType's 26.6 with y up.
struct OwnedOutline {
  FT_Outline outline{};
  bool made = false;
  ~OwnedOutline() {
    if (made) FT_Outline_Done(library(), &outline);
  }
};

bool canned_outline(const Font& font, const testing::CannedGlyph* glyph, OwnedOutline& out) {
  const std::size_t boxes = glyph != nullptr ? glyph->boxes.size() : 0;
  if (FT_Outline_New(library(), static_cast<FT_UInt>(boxes * 4), static_cast<FT_Int>(boxes), &out.outline) != 0) {
    return false;
  }
  out.made = true;
  for (std::size_t b = 0; b < boxes; ++b) {
    const RECTL& box = glyph->boxes[b];
    const double corners[4][2] = {{double(box.left), double(box.bottom)},
                                  {double(box.right), double(box.bottom)},
                                  {double(box.right), double(box.top)},
                                  {double(box.left), double(box.top)}};
    for (int k = 0; k < 4; ++k) {
      double x = corners[k][0];
      const double y_up = corners[k][1];
      if (font.italic) x += kItalicSlant * y_up;
      const double y_down = -y_up;
      const double dx = x * font.m11 + y_down * font.m21;
      const double dy = x * font.m12 + y_down * font.m22;
      FT_Vector& point = out.outline.points[b * 4 + k];
      point.x = std::lround(dx * 64.0);
      point.y = std::lround(-dy * 64.0);
      out.outline.tags[b * 4 + k] = FT_CURVE_TAG_ON;
    }
    out.outline.contours[b] = static_cast<short>(b * 4 + 3);
  }
  return true;
}

const testing::CannedGlyph* canned_glyph(const Font& font, HGLYPH glyph) {
  if (glyph == 0 || glyph > font.canned->glyphs.size()) return nullptr;
  return &font.canned->glyphs[glyph - 1];
}

// A file face's FT_Size for this font, made on first use: setting a size runs the face's hinting
// set-up, which a font whose glyphs all come from the cache never needs.
bool size_face(Font& font) {
  if (font.size != nullptr) return true;
  FT_Size size = nullptr;
  if (FT_New_Size(font.face, &size) != 0) return false;
  if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(font.face, font.char_width, font.char_height, 72, 72) != 0) {
    FT_Done_Size(size);
    return false;
  }
  font.size = size;
  return true;
}

// The glyph's outline and advance (26.6, FreeType's y up): in the face's glyph slot for a file
// face, in `owned` for a canned one. Null when the face cannot make the glyph.
FT_Outline* load_outline(Font& font, HGLYPH glyph, OwnedOutline& owned, FT_Vector& advance) {
  if (font.face != nullptr) {
    // Other fonts share the face: this one's size and transform go on it first.
    if (!size_face(font) || FT_Activate_Size(font.size) != 0) return nullptr;
    FT_Set_Transform(font.face, font.transformed ? &font.matrix : nullptr, nullptr);
    if (glyph >= static_cast<HGLYPH>(font.face->num_glyphs) ||
        FT_Load_Glyph(font.face, static_cast<FT_UInt>(glyph), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0 ||
        font.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      return nullptr;
    }
    advance = font.face->glyph->advance;
    FT_Outline* outline = &font.face->glyph->outline;
    if (font.bold_strength > 0) {
      const auto strength = static_cast<FT_Pos>(std::lround(font.bold_strength));
      FT_Outline_EmboldenXY(outline, strength, strength);
      advance.x += std::lround(strength * font.m11 / font.sx);
      advance.y -= std::lround(strength * font.m12 / font.sx);
    }
    return outline;
  }
  const testing::CannedGlyph* canned = canned_glyph(font, glyph);
  if (!canned_outline(font, canned, owned)) return nullptr;
  const double units = canned != nullptr ? canned->advance : font.canned->average_width;
  advance.x = std::lround(units * font.m11 * 64.0);
  advance.y = std::lround(-units * font.m12 * 64.0);
  if (font.bold_strength > 0) {
    const auto strength = static_cast<FT_Pos>(std::lround(font.bold_strength));
    FT_Outline_EmboldenXY(&owned.outline, strength, strength);
    advance.x += std::lround(strength * font.m11 / font.sx);
    advance.y -= std::lround(strength * font.m12 / font.sx);
  }
  return &owned.outline;
}

// The outline's dots, 1 bit a dot, as FreeType's monochrome renderer gives them.
struct MonoImage {
  LONG left = 0, top = 0;  // of the top-left dot, in dots from the pen, y up
  ULONG width = 0, rows = 0;
  std::vector<BYTE> rows_bytes;  // (width + 7) / 8 a row, from the top
};

bool copy_bitmap(const FT_Bitmap& bitmap, LONG left, LONG top, MonoImage& image) {
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows != 0 && bitmap.width != 0) return false;
  image.left = left;
  image.top = top;
  image.width = bitmap.width;
  image.rows = bitmap.rows;
  const std::size_t row_bytes = (image.width + 7) / 8;
  image.rows_bytes.assign(row_bytes * image.rows, 0);
  for (ULONG r = 0; r < image.rows; ++r) {
    const BYTE* source = bitmap.pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch
                                           : bitmap.buffer + static_cast<std::ptrdiff_t>(image.rows - 1 - r) * -bitmap.pitch;
    std::memcpy(image.rows_bytes.data() + r * row_bytes, source, row_bytes);
  }
  return true;
}

bool render(Font& font, FT_Outline* outline, MonoImage& image) {
  if (font.face != nullptr) {
    if (FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_MONO) != 0) return false;
    const FT_GlyphSlot slot = font.face->glyph;
    return copy_bitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, image);
  }
  // A canned outline, rendered the way FreeType renders a glyph slot: on the dots its box
  // covers, rounded outward.
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  if (outline->n_points == 0) return copy_bitmap(FT_Bitmap{}, 0, 0, image);
  const FT_Pos x_min = box.xMin & ~63, y_min = box.yMin & ~63;
  const FT_Pos x_max = (box.xMax + 63) & ~63, y_max = (box.yMax + 63) & ~63;
  FT_Bitmap bitmap{};
  bitmap.width = static_cast<unsigned>((x_max - x_min) >> 6);
  bitmap.rows = static_cast<unsigned>((y_max - y_min) >> 6);
  bitmap.pitch = static_cast<int>(((bitmap.width + 15) >> 4) << 1);
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  bitmap.num_grays = 1;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(bitmap.pitch) * bitmap.rows + 1, 0);
  bitmap.buffer = buffer.data();
  FT_Outline_Translate(outline, -x_min, -y_min);
  const bool drawn = FT_Outline_Get_Bitmap(library(), outline, &bitmap) == 0;
  FT_Outline_Translate(outline, x_min, y_min);
  return drawn && copy_bitmap(bitmap, static_cast<LONG>(x_min >> 6), static_cast<LONG>(y_max >> 6), image);
}

// ---- Paths --------------------------------------------------------------------------------

struct PathBuilder {
  PATHOBJ* path;
  FT_Vector current{};
  bool open = false;
  bool ok = true;
};

POINTFIX fix_point(const FT_Vector& v) {
  // 26.6 with y up to 28.4 with y down.
  return POINTFIX{static_cast<FIX>(std::lround(v.x / 4.0)), static_cast<FIX>(std::lround(-v.y / 4.0))};
}
POINTFIX fix_point(double x, double y) {
  return POINTFIX{static_cast<FIX>(std::lround(x / 4.0)), static_cast<FIX>(std::lround(-y / 4.0))};
}

int path_move(const FT_Vector* to, void* user) {
  auto* b = static_cast<PathBuilder*>(user);
  if (b->open) b->ok = b->ok && PATHOBJ_bCloseFigure(b->path);
  b->ok = b->ok && PATHOBJ_bMoveTo(b->path, fix_point(*to));
  b->current = *to;
  b->open = true;
  return b->ok ? 0 : 1;
}

int path_line(const FT_Vector* to, void* user) {
  auto* b = static_cast<PathBuilder*>(user);
  POINTFIX point = fix_point(*to);
  b->ok = b->ok && PATHOBJ_bPolyLineTo(b->path, &point, 1);
  b->current = *to;
  return b->ok ? 0 : 1;
}

int path_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* b = static_cast<PathBuilder*>(user);
  POINTFIX points[3] = {fix_point(*c1), fix_point(*c2), fix_point(*to)};
  b->ok = b->ok && PATHOBJ_bPolyBezierTo(b->path, points, 3);
  b->current = *to;
  return b->ok ? 0 : 1;
}

// A quadratic curve as the cubic that draws the same curve.
int path_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* b = static_cast<PathBuilder*>(user);
  const double x0 = b->current.x, y0 = b->current.y;
  const double cx = control->x, cy = control->y;
  const double x3 = to->x, y3 = to->y;
  POINTFIX points[3] = {fix_point(x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0)),
                        fix_point(x3 + 2.0 / 3.0 * (cx - x3), y3 + 2.0 / 3.0 * (cy - y3)), fix_point(*to)};
  b->ok = b->ok && PATHOBJ_bPolyBezierTo(b->path, points, 3);
  b->current = *to;
  return b->ok ? 0 : 1;
}

PATHOBJ* outline_path(FT_Outline* outline) {
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return nullptr;
  PathBuilder builder{path};
  FT_Outline_Funcs funcs{};
  funcs.move_to = path_move;
  funcs.line_to = path_line;
  funcs.conic_to = path_conic;
  funcs.cubic_to = path_cubic;
  if (outline->n_points > 0 && FT_Outline_Decompose(outline, &funcs, &builder) != 0) builder.ok = false;
  if (builder.ok && builder.open) builder.ok = PATHOBJ_bCloseFigure(path);
  if (!builder.ok) {
    EngDeletePath(path);
    return nullptr;
  }
  return path;
}

// ---- Glyph data -----------------------------------------------------------------------------

void fill_glyph_data(const Font& font, HGLYPH glyph, const MonoImage& image, const FT_Vector& advance,
                     GLYPHDATA& data) {
  data.hg = glyph;
  const double ax = advance.x / 64.0, ay = -advance.y / 64.0;
  data.fxD = fix_of(std::hypot(ax, ay));
  data.ptqD.x.u.HighPart = fix_of(ax);
  data.ptqD.y.u.HighPart = fix_of(ay);
  const FontFrame frame = font_frame(font);
  const LONG ox = image.left, oy = -image.top;
  data.rclInk = {ox, oy, ox + static_cast<LONG>(image.width), oy + static_cast<LONG>(image.rows)};
  if (image.width == 0 || image.rows == 0) return;
  double along_min = 1e300, along_max = -1e300, up_min = 1e300, up_max = -1e300;
  for (const double x : {double(data.rclInk.left), double(data.rclInk.right)}) {
    for (const double y : {double(data.rclInk.top), double(data.rclInk.bottom)}) {
      const double along = x * frame.base_x + y * frame.base_y;
      const double up = x * frame.up_x + y * frame.up_y;
      along_min = std::min(along_min, along);
      along_max = std::max(along_max, along);
      up_min = std::min(up_min, up);
      up_max = std::max(up_max, up);
    }
  }
  data.fxA = fix_of(along_min);
  data.fxAB = fix_of(along_max);
  data.fxInkTop = fix_of(up_max);
  data.fxInkBottom = fix_of(up_min);
}

// The bytes of a GLYPHBITS of width x rows dots.
std::size_t glyph_bits_size(ULONG width, ULONG rows) {
  const std::size_t row_bytes = (width + 7) / 8;
  return offsetof(GLYPHBITS, aj) + std::max<std::size_t>(row_bytes * rows, 1);
}

// The GLYPHBITS of an image: an empty image is one blank dot at the pen.
std::unique_ptr<BYTE[]> glyph_bits_of(const MonoImage& image) {
  const bool blank = image.width == 0 || image.rows == 0;
  const ULONG width = blank ? 1 : image.width;
  const ULONG rows = blank ? 1 : image.rows;
  const std::size_t size = glyph_bits_size(width, rows);
  std::unique_ptr<BYTE[]> bytes(new BYTE[size]());
  auto* bits = reinterpret_cast<GLYPHBITS*>(bytes.get());
  bits->ptlOrigin = blank ? POINTL{0, 0} : POINTL{image.left, -image.top};
  bits->sizlBitmap = {static_cast<LONG>(width), static_cast<LONG>(rows)};
  if (!blank) std::memcpy(bits->aj, image.rows_bytes.data(), image.rows_bytes.size());
  return bytes;
}

// A file face's glyph from its rendition, rendered there when it is not yet; a canned face's
// made for the font alone.
GLYPHDATA* make_bits(Font& font, HGLYPH glyph) {
  if (font.rendition && font.rendered == nullptr) font.rendered = glyph_cache().rendition(*font.rendition);
  if (font.rendered != nullptr) {
    if (const auto it = font.rendered->glyphs.find(glyph); it != font.rendered->glyphs.end()) return &it->second.data;
  }
  OwnedOutline owned;
  FT_Vector advance{};
  FT_Outline* outline = load_outline(font, glyph, owned, advance);
  if (outline == nullptr) return nullptr;
  MonoImage image;
  if (!render(font, outline, image)) return nullptr;
  GLYPHDATA data{};
  fill_glyph_data(font, glyph, image, advance, data);
  std::unique_ptr<BYTE[]> bits = glyph_bits_of(image);
  if (font.rendered != nullptr) {
    const SIZEL dots = reinterpret_cast<const GLYPHBITS*>(bits.get())->sizlBitmap;
    const std::size_t size = glyph_bits_size(static_cast<ULONG>(dots.cx), static_cast<ULONG>(dots.cy));
    return const_cast<GLYPHDATA*>(&glyph_cache().store(*font.rendered, glyph, data, std::move(bits), size));
  }
  auto entry = std::make_unique<GlyphEntry>();
  entry->data = data;
  entry->bits = std::move(bits);
  entry->data.gdf.pgb = reinterpret_cast<GLYPHBITS*>(entry->bits.get());
  GlyphEntry* made = entry.get();
  font.bit_glyphs[glyph] = std::move(entry);
  return &made->data;
}

GlyphEntry* make_path(Font& font, HGLYPH glyph) {
  GLYPHDATA* bits = glyph_bits(font, glyph);  // the metrics are the same
  if (bits == nullptr) return nullptr;
  OwnedOutline owned;
  FT_Vector advance{};
  FT_Outline* outline = load_outline(font, glyph, owned, advance);
  if (outline == nullptr) return nullptr;
  PATHOBJ* path = outline_path(outline);
  if (path == nullptr) return nullptr;
  auto entry = std::make_unique<GlyphEntry>();
  entry->data = *bits;
  entry->path = path;
  entry->data.gdf.ppo = path;
  GlyphEntry* made = entry.get();
  font.path_glyphs[glyph] = std::move(entry);
  return made;
}

// A device font's glyph through the driver: its bits when the driver gives any.
GlyphEntry* make_device_bits(Font& font, HGLYPH glyph) {
  if (font.query_font_data == nullptr) return nullptr;
  GLYPHDATA data{};
  const LONG size = font.query_font_data(font.dhpdev, &font.object, QFD_GLYPHANDBITMAP, glyph, &data, nullptr, 0);
  if (size <= static_cast<LONG>(offsetof(GLYPHBITS, aj)) || size > 0x1000000) return nullptr;
  std::unique_ptr<BYTE[]> bytes(new BYTE[static_cast<std::size_t>(size)]());
  if (font.query_font_data(font.dhpdev, &font.object, QFD_GLYPHANDBITMAP, glyph, &data, bytes.get(),
                           static_cast<ULONG>(size)) < 0) {
    return nullptr;
  }
  auto* bits = reinterpret_cast<GLYPHBITS*>(bytes.get());
  const auto row_bytes = static_cast<unsigned long long>((std::max<LONG>(bits->sizlBitmap.cx, 0) + 7) / 8);
  if (bits->sizlBitmap.cx <= 0 || bits->sizlBitmap.cy <= 0 ||
      offsetof(GLYPHBITS, aj) + row_bytes * static_cast<unsigned long long>(bits->sizlBitmap.cy) >
          static_cast<unsigned long long>(size)) {
    return nullptr;
  }
  auto entry = std::make_unique<GlyphEntry>();
  entry->data = data;
  entry->data.hg = glyph;
  entry->bits = std::move(bytes);
  entry->data.gdf.pgb = bits;
  GlyphEntry* made = entry.get();
  font.bit_glyphs[glyph] = std::move(entry);
  return made;
}

// ---- Realisation ------------------------------------------------------------------------------

// Sets the matrix from the font request and the face's em metrics; false for a degenerate or huge one.
bool set_transform(Font& font, const testing::FontSpec& spec, const IFIMETRICS& ifi) {
  const double units_per_em = ifi.fwdUnitsPerEm > 0 ? ifi.fwdUnitsPerEm : 1000.0;
  if (spec.notional_to_device) {
    const XFORML& m = *spec.notional_to_device;
    font.m11 = m.eM11, font.m12 = m.eM12, font.m21 = m.eM21, font.m22 = m.eM22;
  } else {
    double em = 0;
    if (spec.height < 0) {
      em = -static_cast<double>(spec.height);
    } else if (spec.height > 0) {
      const double cell = static_cast<double>(ifi.fwdWinAscender) + ifi.fwdWinDescender;
      em = cell > 0 ? spec.height * units_per_em / cell : spec.height;
    } else {
      em = spec.dpi * 12.0 / 72.0;
    }
    const double y_scale = em / units_per_em;
    double x_scale = y_scale;
    if (spec.width != 0 && ifi.fwdAveCharWidth > 0) x_scale = std::abs(double(spec.width)) / ifi.fwdAveCharWidth;
    // Right angles exactly, so that turned text has exact zeros in its matrix.
    double c = 0, s = 0;
    const LONG tenths = ((spec.escapement % 3600) + 3600) % 3600;
    switch (tenths) {
      case 0: c = 1; break;
      case 900: s = 1; break;
      case 1800: c = -1; break;
      case 2700: s = -1; break;
      default:
        c = std::cos(tenths * kPi / 1800.0);
        s = std::sin(tenths * kPi / 1800.0);
    }
    font.m11 = x_scale * c;
    font.m12 = -x_scale * s;
    font.m21 = y_scale * s;
    font.m22 = y_scale * c;
    if (spec.then) {
      const XFORML& w = *spec.then;
      const double m11 = font.m11, m12 = font.m12, m21 = font.m21, m22 = font.m22;
      font.m11 = m11 * w.eM11 + m12 * w.eM21;
      font.m12 = m11 * w.eM12 + m12 * w.eM22;
      font.m21 = m21 * w.eM11 + m22 * w.eM21;
      font.m22 = m21 * w.eM12 + m22 * w.eM22;
    }
  }
  font.sx = std::hypot(font.m11, font.m12);
  font.sy = std::hypot(font.m21, font.m22);
  const double det = font.m11 * font.m22 - font.m12 * font.m21;
  if (!std::isfinite(det) || det == 0.0 || !(font.sx * units_per_em <= kLargestEm) ||
      !(font.sy * units_per_em <= kLargestEm)) {
    return false;
  }
  return true;
}

// FreeType's size and transform for a file face: hinted at the em size, then turned.
bool set_face_size(Font& font) {
  const double units_per_em = font.face->units_per_EM;
  const double x_ppem = font.sx * units_per_em, y_ppem = font.sy * units_per_em;
  const auto width = static_cast<FT_F26Dot6>(std::lround(x_ppem * 64.0));
  const auto height = static_cast<FT_F26Dot6>(std::lround(y_ppem * 64.0));
  if (width <= 0 || height <= 0) return false;
  font.char_width = width;
  font.char_height = height;
  // The rest of the transform after the scale, in FreeType's y-up terms, with the slant of a
  // simulated italic applied first.
  const double n11 = font.m11 / font.sx, n12 = font.m12 / font.sx, n21 = font.m21 / font.sy, n22 = font.m22 / font.sy;
  const double xx = n11, xy = -n21, yx = -n12, yy = n22;
  const double k = font.italic ? kItalicSlant : 0.0;
  const bool plain = n12 == 0 && n21 == 0 && n11 > 0 && n22 > 0 && k == 0;
  font.transformed = !plain;
  if (plain) return true;
  font.matrix.xx = static_cast<FT_Fixed>(std::lround(xx * 65536.0));
  font.matrix.xy = static_cast<FT_Fixed>(std::lround((xx * k + xy) * 65536.0));
  font.matrix.yx = static_cast<FT_Fixed>(std::lround(yx * 65536.0));
  font.matrix.yy = static_cast<FT_Fixed>(std::lround((yx * k + yy) * 65536.0));
  return true;
}

FONTOBJ* fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

unsigned live_font_count() { return static_cast<unsigned>(fonts().size()); }

Font* find_font(const FONTOBJ* pfo) {
  const auto it = fonts().find(pfo);
  return it == fonts().end() ? nullptr : it->second.get();
}

HGLYPH glyph_for_character(Font& font, WCHAR character) {
  if (font.device) return character;
  if (font.open_face != nullptr && character < font.open_face->latin_glyphs.size()) {
    FT_UInt& glyph = font.open_face->latin_glyphs[character];
    if (glyph == OpenFace::kUnknownGlyph) glyph = FT_Get_Char_Index(font.face, character);
    return glyph;
  }
  if (font.face != nullptr) return FT_Get_Char_Index(font.face, character);
  const auto& glyphs = font.canned->glyphs;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i].character == character) return i + 1;
  }
  return 0;
}

HGLYPH glyph_for_code_point(Font& font, char32_t code) {
  if (code <= 0xFFFF) return glyph_for_character(font, static_cast<WCHAR>(code));
  // Canned faces and device fonts know 16-bit codes only.
  return font.face != nullptr ? FT_Get_Char_Index(font.face, code) : 0;
}

GLYPHDATA* glyph_bits(Font& font, HGLYPH glyph) {
  if (font.device) {
    if (const auto it = font.bit_glyphs.find(glyph); it != font.bit_glyphs.end()) return &it->second->data;
    GlyphEntry* entry = make_device_bits(font, glyph);
    return entry != nullptr ? &entry->data : nullptr;
  }
  if (font.rendered == nullptr) {
    if (const auto it = font.bit_glyphs.find(glyph); it != font.bit_glyphs.end()) return &it->second->data;
  }
  return make_bits(font, glyph);
}

POINTL glyph_advance(Font& font, HGLYPH glyph) {
  if (font.device) {
    if (const auto it = font.device_advances.find(glyph); it != font.device_advances.end()) return it->second;
    // The driver tells the advance of its glyphs (with no bits); the average width otherwise.
    POINTL advance{fix_of(font.ifi()->fwdAveCharWidth * font.m11), fix_of(font.ifi()->fwdAveCharWidth * font.m12)};
    GLYPHDATA data{};
    if (font.query_font_data != nullptr &&
        font.query_font_data(font.dhpdev, &font.object, QFD_GLYPHANDBITMAP, glyph, &data, nullptr, 0) >= 0 &&
        (data.ptqD.x.u.HighPart != 0 || data.ptqD.y.u.HighPart != 0)) {
      advance = {data.ptqD.x.u.HighPart, data.ptqD.y.u.HighPart};
    }
    font.device_advances[glyph] = advance;
    return advance;
  }
  const GLYPHDATA* data = glyph_bits(font, glyph);
  if (data == nullptr) return {0, 0};
  return {data->ptqD.x.u.HighPart, data->ptqD.y.u.HighPart};
}

FontFrame font_frame(const Font& font) {
  const IFIMETRICS* ifi = font.ifi();
  FontFrame frame{};
  frame.base_x = font.m11 / font.sx;
  frame.base_y = font.m12 / font.sx;
  frame.up_x = -font.m21 / font.sy;
  frame.up_y = -font.m22 / font.sy;
  frame.ascent = ifi != nullptr ? ifi->fwdWinAscender * font.sy : 0.0;
  frame.descent = ifi != nullptr ? ifi->fwdWinDescender * font.sy : 0.0;
  return frame;
}

FT_LibraryRec_* freetype_library() { return library(); }

}  // namespace winplat::eng

// ---- Test controls -------------------------------------------------------------------------

namespace winplat::testing {

using eng::Font;

WINPLAT_EXPORT void set_font_directory(std::optional<std::filesystem::path> folder) {
  eng::directory_override() = std::move(folder);
  ++eng::directory_changes();
}

WINPLAT_EXPORT std::filesystem::path font_directory() {
  return eng::directory_override() ? *eng::directory_override() : std::filesystem::path(eng::kDefaultFontDirectory);
}

WINPLAT_EXPORT std::optional<std::filesystem::path> font_file_for(std::u16string_view face, bool bold) {
  const eng::TableEntry* entry = eng::table_entry(face);
  if (entry == nullptr) return std::nullopt;
  return font_directory() / (bold ? entry->bold : entry->regular);
}

WINPLAT_EXPORT void register_canned_face(const CannedFace& face) {
  auto& faces = eng::canned_faces();
  const std::u16string key = eng::folded(face.name);
  for (auto& existing : faces) {
    if (eng::folded(existing.name) == key) {
      existing = face;
      return;
    }
  }
  faces.push_back(face);
}

WINPLAT_EXPORT void clear_canned_faces() { eng::canned_faces().clear(); }

WINPLAT_EXPORT FONTOBJ* create_font(const FontSpec& spec) {
  auto font = std::make_unique<Font>();
  FLONG type = FO_TYPE_TRUETYPE;
  if (spec.device) {
    type = FO_TYPE_DEVICE;
    font->device = true;
    font->dhpdev = spec.dhpdev;
    font->query_font = spec.query_font;
    font->query_font_data = spec.query_font_data;
    ULONG_PTR id = 0;
    font->device_metrics =
        spec.query_font != nullptr ? spec.query_font(spec.dhpdev, 0, spec.iFace, &id) : nullptr;
    if (font->device_metrics == nullptr) return eng::fail(ERROR_FILE_NOT_FOUND);
  } else if (const CannedFace* canned = eng::canned_face(spec.face); canned != nullptr) {
    font->canned = *canned;
    eng::FaceFacts facts = eng::facts_of(*canned);
    facts.family_name = spec.face;
    if (spec.charset != ANSI_CHARSET) facts.charset = spec.charset;
    if (spec.underline) facts.selection |= FM_SEL_UNDERSCORE;
    if (spec.strikeout) facts.selection |= FM_SEL_STRIKEOUT;
    font->metrics = eng::build_metrics(facts);
    if (spec.italic && !canned->italic) font->italic = true;
    if (spec.weight >= 600 && canned->weight < 600) font->bold_strength = 1;  // set below
  } else {
    const eng::TableEntry* entry = eng::table_entry(spec.face);
    if (entry == nullptr && !spec.served_by.empty()) entry = eng::table_entry(spec.served_by);
    if (entry == nullptr || eng::library() == nullptr) return eng::fail(ERROR_FILE_NOT_FOUND);
    const bool want_bold = spec.weight >= 600;
    const auto folder = font_directory();
    bool bold_file = false;
    // A face whose bold is its regular file has no bold of its own: bold is simulated.
    if (want_bold && std::strcmp(entry->bold, entry->regular) != 0) {
      font->open_face = eng::face_cache().open((folder / entry->bold).string(), 0);
      bold_file = font->open_face != nullptr;
    }
    if (font->open_face == nullptr) {
      font->open_face = eng::face_cache().open((folder / entry->regular).string(), 0);
      if (font->open_face == nullptr) return eng::fail(ERROR_FILE_NOT_FOUND);
    }
    font->face = font->open_face->face;
    if (FT_Select_Charmap(font->face, FT_ENCODING_UNICODE) != 0) return eng::fail(ERROR_FILE_NOT_FOUND);
    eng::FaceFacts facts = eng::facts_of(font->face, *entry);
    facts.family_name = spec.face;
    facts.charset = spec.charset;
    if (spec.underline) facts.selection |= FM_SEL_UNDERSCORE;
    if (spec.strikeout) facts.selection |= FM_SEL_STRIKEOUT;
    font->metrics = eng::build_metrics(facts);
    font->italic = spec.italic;  // the table's faces have no italic of their own
    if (want_bold && !bold_file) font->bold_strength = 1;  // set below
  }

  const IFIMETRICS& ifi = *font->ifi();
  if (!eng::set_transform(*font, spec, ifi)) return eng::fail(ERROR_INVALID_PARAMETER);
  if (font->bold_strength > 0) {
    // Simulated bold thickens strokes by about a twenty-fourth of the em on each side.
    font->bold_strength = std::max(64.0, std::round(font->sy * ifi.fwdUnitsPerEm * 64.0 / 24.0));
    type |= FO_SIM_BOLD;
  }
  if (font->italic) type |= FO_SIM_ITALIC;
  if (font->face != nullptr) {
    if (!eng::set_face_size(*font)) return eng::fail(ERROR_INVALID_PARAMETER);
    font->rendition = eng::RenditionKey{font->open_face->serial,
                                        std::bit_cast<std::uint64_t>(font->m11),
                                        std::bit_cast<std::uint64_t>(font->m12),
                                        std::bit_cast<std::uint64_t>(font->m21),
                                        std::bit_cast<std::uint64_t>(font->m22),
                                        font->italic ? 1u : 0u,
                                        std::bit_cast<std::uint64_t>(font->bold_strength)};
  }
  if (spec.height < 0 || spec.height == 0) type |= FO_EM_HEIGHT;

  XFORML matrix{static_cast<FLOATL>(font->m11), static_cast<FLOATL>(font->m12), static_cast<FLOATL>(font->m21),
                static_cast<FLOATL>(font->m22), 0.0f, 0.0f};
  font->xform = create_xform(matrix);

  FONTOBJ& object = font->object;
  object.iUniq = spec.iUniq != 0 ? spec.iUniq : eng::next_uniq();
  object.iFace = spec.iFace;
  object.cxMax = static_cast<ULONG>(std::lround(std::max<double>(ifi.fwdMaxCharInc, 0) * font->sx));
  object.flFontType = type;
  object.iTTUniq = object.iUniq;
  object.sizLogResPpi = {static_cast<LONG>(spec.dpi), static_cast<LONG>(spec.dpi)};
  FONTOBJ* handle = &font->object;
  eng::fonts().emplace(handle, std::move(font));
  return handle;
}

WINPLAT_EXPORT void delete_font(FONTOBJ* pfo) { eng::fonts().erase(pfo); }

WINPLAT_EXPORT FaceCacheCounts face_cache_counts() {
  return {eng::face_cache().opened(), static_cast<unsigned>(eng::face_cache().kept())};
}

WINPLAT_EXPORT GlyphCacheCounts glyph_cache_counts() {
  const eng::GlyphCache& cache = eng::glyph_cache();
  return {cache.rendered(), static_cast<unsigned>(cache.renditions()), cache.bytes()};
}


}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo) {
  winplat::eng::Font* font = winplat::eng::find_font(pfo);
  return font != nullptr ? const_cast<IFIMETRICS*>(font->ifi()) : nullptr;
}

extern "C" WINPLAT_EXPORT XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  winplat::eng::Font* font = winplat::eng::find_font(pfo);
  return font != nullptr ? font->xform : nullptr;
}

extern "C" WINPLAT_EXPORT ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                                            PVOID* ppvGlyph) {
  if (winplat::faults::call_fails(winplat::testing::Fault::FontGetGlyphs)) return 0;
  winplat::eng::Font* font = winplat::eng::find_font(pfo);
  if (font == nullptr || cGlyph == 0 || phg == nullptr || ppvGlyph == nullptr) return 0;
  GLYPHDATA* data = nullptr;
  if (iMode == FO_GLYPHBITS) {
    data = winplat::eng::glyph_bits(*font, *phg);
  } else if (iMode == FO_PATHOBJ && !font->device) {
    if (const auto it = font->path_glyphs.find(*phg); it != font->path_glyphs.end()) {
      data = &it->second->data;
    } else if (auto* entry = winplat::eng::make_path(*font, *phg); entry != nullptr) {
      data = &entry->data;
    }
  }
  if (data == nullptr) return 0;
  *ppvGlyph = data;
  return 1;
}
