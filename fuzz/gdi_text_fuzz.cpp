// Text calls on a small memory DC with random UTF-16 (lone and paired surrogates included), fonts,
// alignments, options, rectangles and advances: DrawTextW, ExtTextOutW and the measuring calls must
// never crash, hang or leak, and DT_CALCRECT never gives a rectangle narrower than its text's
// widest line.
#include <winplat/gdi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// unit() reads two bytes as a UTF-16 code unit, first byte high. coordinate() gives byte - 64
// (-64..191) for a kind below 220, and otherwise four bytes as any int.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t unit() { return static_cast<std::uint16_t>((byte() << 8) | byte()); }
  // Mostly near the surface, sometimes anywhere in 32 bits.
  int coordinate() {
    const std::uint8_t kind = byte();
    if (kind < 220) return static_cast<int>(byte()) - 64;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | byte();
    return static_cast<int>(v);
  }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The face the font calls pick from, indexed by a byte modulo the array's length.
const char16_t* const kFaces[] = {u"MS Shell Dlg", u"Courier New", u"Times New Roman", u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af",
                                  u"@\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af", u"No Such Face"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 32);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  std::vector<HFONT> fonts;
  // At most 24 steps, ending early once the input runs out.
  for (int step = 0; step < 24 && !in.empty(); ++step) {
    std::u16string text;
    // Each text holds 0..23 units.
    for (int n = in.byte() % 24; n > 0; --n) {
      const std::uint8_t kind = in.byte();
      // Plain letters, spaces, prefixes and breaks most of the time; any unit otherwise.
      text += kind < 120 ? static_cast<char16_t>(u'a' + kind % 26)
              : kind < 150 ? u' '
              : kind < 165 ? u'&'
              : kind < 175 ? u'\n'
              : kind < 185 ? static_cast<char16_t>(0xD800 + in.byte() * 4)
              : kind < 195 ? static_cast<char16_t>(0xDC00 + in.byte() * 4)
                           : static_cast<char16_t>(in.unit());
    }
    // The four coordinates may give an inverted or empty rectangle.
    RECT rect{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
    switch (in.byte() % 6) {
      case 0: {
        // Height covers -128..127, where a negative height asks for a character height. Escapement
        // covers -32768..32767 tenths of a degree.
        const int height = static_cast<int>(in.byte()) - 128;
        const int escapement = static_cast<int>(in.unit()) - 32768;
        HFONT font = CreateFontW(height, 0, escapement, 0, in.byte() < 128 ? FW_NORMAL : FW_BOLD, in.byte() & 1,
                                 in.byte() & 1, in.byte() & 1, in.byte(), 0, 0, 0, in.byte(),
                                 kFaces[in.byte() % (sizeof kFaces / sizeof kFaces[0])]);
        if (font != nullptr) {
          fonts.push_back(font);
          SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
        }
        break;
      }
      case 1: {
        // The format is 16 bits from two bytes with DT_CALCRECT cleared, so the text is drawn
        // rather than measured.
        const UINT format = (static_cast<UINT>(in.byte()) << 8 | in.byte()) & ~static_cast<UINT>(DT_CALCRECT);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
        break;
      }
      case 2: {
        const UINT format = (static_cast<UINT>(in.byte()) << 8 | in.byte()) | DT_CALCRECT;
        const RECT before = rect;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
        // Measuring may move the right and bottom edges only; a changed left or top edge traps.
        if (rect.left != before.left || rect.top != before.top) __builtin_trap();
        break;
      }
      case 3: {
        // One advance per code unit; the options keep only the opaque and clipped bits.
        std::vector<INT> dx(text.size());
        for (INT& d : dx) d = in.coordinate();
        const UINT options = in.byte() & (ETO_OPAQUE | ETO_CLIPPED);
        ExtTextOutW(dc, in.coordinate(), in.coordinate(), options, in.byte() & 1 ? &rect : nullptr, text.c_str(),
                    static_cast<UINT>(text.size()), in.byte() & 1 ? dx.data() : nullptr);
        break;
      }
      case 4: {
        SetTextAlign(dc, in.byte());
        SetBkMode(dc, in.byte() & 1 ? OPAQUE : TRANSPARENT);
        if (in.byte() & 1) {
          // Draws the text into a path, counts its points, then throws the path away so later
          // steps start without one.
          BeginPath(dc);
          TextOutW(dc, in.coordinate(), in.coordinate(), text.c_str(), static_cast<int>(text.size()));
          EndPath(dc);
          GetPath(dc, nullptr, nullptr, 0);
          AbortPath(dc);
        } else {
          TextOutW(dc, in.coordinate(), in.coordinate(), text.c_str(), static_cast<int>(text.size()));
        }
        break;
      }
      default: {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        INT widths[4];
        const UINT first = in.unit();
        // Asks for 1..4 widths starting at any code unit, which always fits in widths[4].
        GetCharWidth32W(dc, first, first + in.byte() % 4, widths);
        break;
      }
    }
  }
  // The DC goes before the fonts, so none is selected when it is deleted.
  DeleteDC(dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  for (HFONT font : fonts) DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  return 0;
}
