// Fuzzes text on a printer DC of the model A driver, through the engine's text route into the
// real driver and back end: fuzzed UTF-16 (C1 controls 0x80-0x9F, lone and paired surrogates,
// characters the faces lack), character sets 0, 128 and 254, faces, sizes, weights, italics,
// underlines, escapements, world transforms, application advances, opaque and clipped
// rectangles and clip regions, through TextOutW, ExtTextOutW, PolyTextOutW and DrawTextW. Nothing
// may crash, and every call leaves no engine font or string behind.
//
// A longer run than the one CTest makes, from the build tree of the test preset:
//   build/test/bin/text_fuzz -max_total_time=600 build/test/fuzz/corpus/text_fuzz
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz_support::check;
using fuzz_support::kPrinterName;

constexpr std::size_t kLongestInput = 1024;

using Input = fuzz_support::InputBytes;

winplat::testing::MachineRoot& machine() { return fuzz_support::driver_machine(); }

const char16_t* const kFaces[] = {u"Arial", u"Times New Roman", u"Courier New", u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af",
                                  u"Unknown Face", u"@Arial", u""};
const BYTE kCharsets[] = {ANSI_CHARSET, SHIFTJIS_CHARSET, 254};

// A UTF-16 unit, often from the ranges that trouble conversions.
char16_t unit(Input& in) {
  const BYTE kind = in.byte();
  const BYTE low = in.byte();
  switch (kind % 8) {
    case 0: return static_cast<char16_t>(0x80 + low % 0x20);         // C1 controls
    case 1: return static_cast<char16_t>(0xD800 + (low << 2) % 0x400);  // high surrogates
    case 2: return static_cast<char16_t>(0xDC00 + (low << 2) % 0x400);  // low surrogates
    case 3: return static_cast<char16_t>(0x3000 + low);               // Japanese
    case 4: return static_cast<char16_t>(low | in.byte() << 8);       // anything
    default: return static_cast<char16_t>(0x20 + low % 0x5F);         // ASCII
  }
}

HFONT font_of(Input& in) {
  LOGFONTW lf{};
  const BYTE size = in.byte();
  // Up to about a third of an inch at 600 dots an inch: large enough for every code path, small
  // enough that the glyphs' regions stay quick.
  lf.lfHeight = (size & 0x80) ? -(size & 0x7F) : (size & 0x7F);
  lf.lfWidth = (in.byte() & 0x07) == 0 ? in.byte() : 0;
  lf.lfEscapement = static_cast<LONG>(static_cast<std::int16_t>(in.word())) % 7200;
  lf.lfOrientation = lf.lfEscapement;
  const BYTE style = in.byte();
  lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style >> 1) & 1;
  lf.lfUnderline = (style >> 2) & 1;
  lf.lfStrikeOut = (style >> 3) & 1;
  lf.lfCharSet = kCharsets[(style >> 4) % 3];
  const std::u16string face = kFaces[in.byte() % (sizeof kFaces / sizeof kFaces[0])];
  for (std::size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

void set_state(HDC dc, Input& in) {
  const BYTE flags = in.byte();
  SetBkMode(dc, (flags & 1) ? OPAQUE : TRANSPARENT);
  SetTextAlign(dc, (flags & 2 ? TA_UPDATECP : 0) | ((flags >> 2) % 3 == 1 ? TA_CENTER : (flags >> 2) % 3 == 2 ? TA_RIGHT : 0) |
                       ((flags >> 4) % 3 == 1 ? TA_BASELINE : (flags >> 4) % 3 == 2 ? TA_BOTTOM : 0));
  if (flags & 0x40) {
    SetGraphicsMode(dc, GM_ADVANCED);
    const auto e = [&] { return static_cast<FLOAT>(static_cast<std::int8_t>(in.byte())) / 32.0f; };
    const XFORM m{e(), e(), e(), e(), static_cast<FLOAT>(static_cast<std::int16_t>(in.word())),
                  static_cast<FLOAT>(static_cast<std::int16_t>(in.word()))};
    SetWorldTransform(dc, &m);
  }
  if (flags & 0x80) {
    HRGN clip = CreateRectRgn(in.word() % 3000, in.word() % 3000, in.word() % 3000, in.word() % 3000);
    HRGN more = CreateRectRgn(in.word() % 3000, in.word() % 3000, in.word() % 3000, in.word() % 3000);
    CombineRgn(clip, clip, more, RGN_OR);
    SelectClipRgn(dc, clip);
    DeleteObject(reinterpret_cast<HGDIOBJ>(more));
    DeleteObject(reinterpret_cast<HGDIOBJ>(clip));
  }
}

// One DC for the run, as enabling the driver costs far more than a page of text; its document is
// ended and its spooled bytes dropped now and then, which keeps a long run's disk use flat.
class Printer {
 public:
  HDC page() {
    if (dc_ == nullptr) {
      dc_ = CreateDCW(nullptr, kPrinterName, nullptr, nullptr);
      check(dc_ != nullptr);
    }
    if (job_ <= 0 || ++pages_ % 64 == 0) {
      end_document();
      DOCINFOW doc{};
      doc.cbSize = sizeof doc;
      doc.lpszDocName = u"Fuzz";
      job_ = StartDocW(dc_, &doc);
      check(job_ > 0);
    }
    check(StartPage(dc_) > 0);
    // Each input starts from the DC's defaults.
    check(SaveDC(dc_) != 0);
    return dc_;
  }
  void end_page() {
    RestoreDC(dc_, -1);
    EndPage(dc_);
  }
  static Printer& instance() {
    static auto* printer = new Printer();
    return *printer;
  }
  void close() {
    end_document();
    DeleteDC(dc_);
    dc_ = nullptr;
  }

 private:
  void end_document() {
    if (job_ <= 0) return;
    EndDoc(dc_);
    std::error_code ignored;
    std::filesystem::remove(machine().job_file(kPrinterName, static_cast<DWORD>(job_)), ignored);
    job_ = 0;
  }
  HDC dc_ = nullptr;
  int job_ = 0;
  unsigned pages_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  machine();
  Printer* printer = &Printer::instance();
  Input in(data, size);
  HDC dc = printer->page();
  HFONT font = font_of(in);
  const HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  set_state(dc, in);
  while (!in.empty()) {
    const BYTE call = in.byte();
    const int x = static_cast<std::int16_t>(in.word()) % 5000;
    const int y = static_cast<std::int16_t>(in.word()) % 7000;
    std::u16string text(in.byte() % 24, u' ');
    for (char16_t& c : text) c = unit(in);
    std::vector<INT> dx(text.size());
    for (INT& d : dx) d = static_cast<std::int8_t>(in.byte()) * 4;
    RECT box{static_cast<std::int16_t>(in.word()) % 5000, static_cast<std::int16_t>(in.word()) % 7000,
             static_cast<std::int16_t>(in.word()) % 5000, static_cast<std::int16_t>(in.word()) % 7000};
    const UINT options = (call >> 2) & (ETO_OPAQUE | ETO_CLIPPED);
    switch (call % 4) {
      case 0:
        TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
        break;
      case 1:
        ExtTextOutW(dc, x, y, options, &box, text.c_str(), static_cast<UINT>(text.size()),
                    (call & 0x80) ? dx.data() : nullptr);
        break;
      case 2: {
        POLYTEXTW strings[2] = {{x, y, static_cast<UINT>(text.size()), text.c_str(), options, box, nullptr},
                                {y, x, static_cast<UINT>(text.size()), text.c_str(), 0, box, dx.data()}};
        PolyTextOutW(dc, strings, 2);
        break;
      }
      default:
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, (call & 0x80) ? DT_WORDBREAK : DT_SINGLELINE);
        break;
    }
    const auto counts = winplat::testing::font_object_counts();
    check(counts.fonts == 0 && counts.strings == 0);
  }
  SelectObject(dc, old_font);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  printer->end_page();
  // The DC goes at exit before the platform's tables do (they are all made by now, and exit
  // handlers run in the reverse order of their making), so the driver frees its PDEV.
  static const bool closing_at_exit = std::atexit([] { Printer::instance().close(); }) == 0;
  (void)closing_at_exit;
  return 0;
}
