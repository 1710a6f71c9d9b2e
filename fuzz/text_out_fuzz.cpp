// Fuzzes the driver's text output with what applications and printer data bring: font-
// substitution rows of any face names and codes (as a user's table holds them), long Japanese
// face names, any UTF-16 text (surrogates, C1 controls and the code-page rows included),
// character sets 0, 128 and others, any transform of the font, fixed increments, and plain or
// imposed pages. Whatever they hold, DrvTextOut on the real back end reads and writes only its
// own memory, every string it sends finds its font in the font store, the page reaches the
// printer as a stream, and the driver heap gets every block back.
#include "grfront/data/device_data.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/text/font_substitution.h"

#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLongestInput = 2048;
constexpr const char16_t* kPrinterName = u"Fuzz Printer";
constexpr DWORD kBudget = 0x400000;
constexpr DWORD kMaxRows = 8;
constexpr std::size_t kMaxText = 48;

// A canned face whose long Japanese name no installed font has; its glyphs are boxes.
const std::u16string kLongJapaneseFace = u"\u660E\u671D\u30B4\u30B7\u30C3\u30AF\u65E5\u672C\u8A9E\u5370\u5237"
                                         u"\u660E\u671D\u30B4\u30B7\u30C3\u30AF\u65E5\u672C\u8A9E\u5370\u5237";

winplat::testing::CannedFace canned_face(const std::u16string& name) {
  winplat::testing::CannedFace face;
  face.name = name;
  for (char16_t c = 0x20; c < 0x7F; ++c) {
    face.glyphs.push_back({c, 500, {RECTL{50, 800, 450, -100}}});
  }
  face.glyphs.push_back({u'\u3042', 1000, {RECTL{100, 800, 900, -100}}});
  return face;
}

struct Setup {
  winplat::testing::MachineRoot root;
  HANDLE printer = nullptr;
  DeviceData data{};
  DRIVER_CONTEXT ctx{};

  Setup() {
    // The setup lives as long as the run and is never destroyed: its folder goes at exit.
    winplat::testing::remove_root_at_exit(root);
    root.add_printer(kPrinterName);
    std::u16string name(kPrinterName);
    OpenPrinterW(name.data(), &printer, nullptr);
    GfHeapStart(kDriverModuleVersion);
    ctx.device_data = &data;
    winplat::testing::register_canned_face(canned_face(kLongJapaneseFace));
    winplat::testing::register_canned_face(canned_face(u"\u660E\u671D"));
  }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  BYTE byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  WORD word() { return static_cast<WORD>(byte() | byte() << 8); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Every string's font key, looked up in the store with the string's first code.
int g_lost_strings = 0;
FARPROC g_table[DL_SLOT_COUNT];

LONG WINAPI observe_string(DLINSTANCE* instance, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const BYTE* text,
                           WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  check(info != nullptr && text != nullptr && count > 0);
  check(std::memchr(info->szFaceName, 0, DL_FACE_NAME_SIZE) != nullptr);
  DLFONTGLYPH key{};
  const bool resident = info->wFontKind == DL_FONT_RESIDENT;
  const bool wide = info->wFontKind == DL_FONT_BY_NUMBER;
  key.wFontKind = info->wFontKind;
  key.wFontNumber = info->wFontNumber;
  key.wBoldSimulation = static_cast<WORD>(info->bBoldSimulation | info->bBoldSimulationHigh << 8);
  key.wWeight = info->wWeight;
  key.wCharSet = info->bCharSet;
  key.sAngle = info->sAngle;
  key.sWeightValue = info->sWeightValue;
  key.wHeight = resident ? static_cast<WORD>(info->wHeight - info->wInternalLeading) : info->wHeight;
  key.wWidth = info->wWidth != 0 ? info->wWidth : key.wHeight;
  key.wBoldWidening = info->wBoldWidening;
  std::memcpy(key.szFaceName, info->szFaceName, DL_FACE_NAME_SIZE);
  if (wide) {
    key.wCode = static_cast<WORD>(text[0] | text[1] << 8);
  } else if (info->bCharSet == 0x80 && count > 1 && ((text[0] >= 0x81 && text[0] <= 0x9F) || text[0] >= 0xE0)) {
    key.wCode = static_cast<WORD>(text[0] << 8 | text[1]);
  } else {
    key.wCode = text[0];
  }
  const auto* table = pdl::module_table();
  if (winplat::proc_cast<PFN_DlFontQuery>(table[DL_SLOT_FONTQUERY])(instance, &key) != 1) ++g_lost_strings;
  return winplat::proc_cast<PFN_DlStringOut>(table[DL_SLOT_STRINGOUT])(instance, x, y, bounds, clip, text, count, info,
                                                                       attrib);
}

LONG WINAPI observe_cache(DLINSTANCE* instance, DLFONTGLYPH* glyph) {
  check(std::memchr(glyph->szFaceName, 0, DL_FACE_NAME_SIZE) != nullptr);
  return winplat::proc_cast<PFN_DlFontCache>(pdl::module_table()[DL_SLOT_FONTCACHE])(instance, glyph);
}

const char16_t* const kFaces[] = {u"Arial", u"Courier", u"Times New Roman", u"Wingdings", nullptr, u"\u660E\u671D"};

}  // namespace

// Input: flags (bit 0 N-up, bit 1 simulated bold, bit 2 italic, bit 3 code page 932, bits 4-6
// the face), the character set, the escapement (2 bytes, or a whole matrix when bit 7 is set:
// four signed bytes over 64 dots an em), the height byte, the fixed increment byte, the row
// count (low 3 bits) and that many rows (a face name as a count of units and the units, and a
// code), then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || size > kLongestInput) return 0;
  Setup& s = setup();
  Input in(data, size);
  const BYTE flags = in.byte();
  const BYTE charset = in.byte();
  winplat::testing::FontSpec spec;
  const BYTE face = (flags >> 4) & 7;
  spec.face = face < std::size(kFaces) && kFaces[face] != nullptr ? kFaces[face] : kLongJapaneseFace.c_str();
  spec.charset = charset;
  spec.weight = (flags & 2) != 0 ? 700 : 400;
  spec.italic = (flags & 4) != 0;
  spec.height = -static_cast<LONG>(8 + in.byte() % 120);
  if ((flags & 0x80) != 0) {
    const auto element = [&] { return static_cast<float>(static_cast<std::int8_t>(in.byte())) / 64.0f * 0.05f; };
    const float m11 = element(), m12 = element(), m21 = element(), m22 = element();
    spec.notional_to_device = XFORML{m11, m12, m21, m22, 0, 0};
  } else {
    spec.escapement = static_cast<LONG>(in.word() % 3600);
  }
  const BYTE increment = in.byte();

  std::vector<SUBSTITUTION_ROW> rows(in.byte() % kMaxRows);
  for (SUBSTITUTION_ROW& row : rows) {
    std::memset(&row, 0, sizeof row);
    const BYTE units = in.byte();
    for (BYTE i = 0; i < units % (kSubstitutionFaceLength + 4) && i < kSubstitutionFaceLength; ++i) {
      const BYTE b = in.byte();
      row.face[i] = b < 0x80 ? static_cast<WCHAR>(b) : static_cast<WCHAR>(b << 8 | in.byte());
    }
    // Half the rows name the face in use, so that the resident path is reached.
    if ((units & 0x80) != 0) {
      std::char_traits<char16_t>::copy(row.face, spec.face.c_str(), std::min<std::size_t>(spec.face.size(), 31));
    }
    row.device_font_code = static_cast<WORD>(in.byte() % 48);
  }
  SubstitutionRowsTerminate(rows.data(), static_cast<DWORD>(rows.size()));
  std::u16string text;
  while (!in.empty() && text.size() < kMaxText) text += static_cast<char16_t>(in.word());
  if (text.empty()) return 0;

  winplat::testing::set_ansi_code_page((flags & 8) != 0 ? 932 : 1252);
  pdl::pool_reset_for_tests();
  std::memcpy(g_table, pdl::module_table(), sizeof g_table);
  g_table[DL_SLOT_STRINGOUT] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&observe_string));
  g_table[DL_SLOT_FONTCACHE] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&observe_cache));
  s.ctx.modules[kModuleSlotBackEnd].table = g_table;
  g_lost_strings = 0;

  winplat::testing::EngineFont font(winplat::testing::create_font(spec));
  if (font == nullptr) return 0;
  winplat::testing::StringSpec string_spec;
  string_spec.text = text;
  string_spec.origin = {400, 900};
  string_spec.char_inc = increment % 4 == 0 ? increment : 0;
  string_spec.positions_in_pgp = (increment & 1) == 0;
  winplat::testing::EngineString string(winplat::testing::create_string(font.get(), string_spec));
  if (string == nullptr) return 0;

  const bool nup = (flags & 1) != 0;
  std::u16string document = u"text";
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(s.printer, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
  DLINITINFO init{DL_KIND_PRINTER, 5, budgets, s.printer, job, nullptr, nullptr};
  DLINSTANCE* instance = DlInitialize(&init);
  check(instance != nullptr);
  const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "text", 0, 0, 0, nullptr};
  check(DlJobStart(instance, &job_info) == DL_OK);
  DLPAGEINFO page{};
  page.sPageWidth = nup ? 6600 : 4800;
  page.sPageHeight = nup ? 4800 : 6600;
  page.sPaperWidth = page.sPageWidth;
  page.sPaperHeight = page.sPageHeight;
  page.sBandHeight = 256;
  page.wLayoutFlags = 1;
  page.wPaperId = 256;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sSourceId = 7;
  check(DlPageStart(instance, &page) == DL_OK);

  auto* rows_copy = static_cast<SUBSTITUTION_ROW*>(GfMemAlloc(sizeof(SUBSTITUTION_ROW) * (rows.size() + 1)));
  check(rows_copy != nullptr);
  if (!rows.empty()) std::memcpy(rows_copy, rows.data(), sizeof(SUBSTITUTION_ROW) * rows.size());
  auto pdev = std::make_unique<PDEV>();
  pdev->back_end = instance;
  pdev->context = &s.ctx;
  pdev->path_point_limit = 1800;
  pdev->band_width = 512;
  pdev->devmode.dmPrintQuality = 600;
  pdev->substitution_rows = rows.empty() ? nullptr : rows_copy;
  pdev->substitution_count = static_cast<DWORD>(rows.size());
  if (nup) {
    const RECTL source = {0, 0, 4799, 6599};
    const RECTL sheet = {0, 0, 6599, 4799};
    pdev->sheet_layout = NupLayoutCreate(pdev.get(), &source, &sheet, 0x04010202);
    check(pdev->sheet_layout != nullptr);
    pdev->layout_code = 0x04010202;
    pdev->devmode.dmpSourceImageWidth = 4800;
    pdev->devmode.dmpSourceImageHeight = 6600;
  }
  check(RenderInit(&s.ctx, pdev.get()) == 0);
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
  BRUSHOBJ black{0x000000, nullptr, 0};
  DrvTextOut(&s.ctx, &surface, string.get(), font.get(), nullptr, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D);
  check(g_lost_strings == 0);

  DlPageEnd(instance, nullptr);
  DlJobEnd(instance, nullptr);
  DlTerminate(instance);
  EndDocPrinter(s.printer);
  RenderTerm(&s.ctx, pdev.get());
  NupLayoutRelease(&s.ctx, pdev.get());
  GfMemFree(rows_copy);
  string.reset();
  font.reset();
  for (const HeapPoolView& pool : heap_pools()) {
    check(pool.free_entries.size() == 1 && pool.free_entries[0].size == kHeapPoolSize);
  }
  return 0;
}
