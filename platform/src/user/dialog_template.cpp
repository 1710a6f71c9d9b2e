// The reader of dialog templates, classic (DLGTEMPLATE) and extended (dlgVer 1, signature 0xFFFF).
// Templates come from resources and from applications, so every read is checked against the
// bytes: a template that runs past its end is refused whole.
#include "user/dialog.h"

namespace winplat::user {

namespace {

// Reads little-endian values forward through the span. The first read that would pass the end
// clears ok_, and every later read then returns 0 or empty without moving, so a caller can read a
// whole block and test ok() once.
class Reader {
 public:
  explicit Reader(std::span<const BYTE> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }

  WORD word() {
    if (!need(2)) return 0;
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    const WORD v = static_cast<WORD>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  DWORD dword() {
    const DWORD lo = word();
    const DWORD hi = word();
    return lo | (hi << 16);
  }
  short signed_word() { return static_cast<short>(word()); }
  BYTE byte() {
    if (!need(1)) return 0;
    return bytes_[pos_++];
  }
  std::u16string string() {
    std::u16string s;
    for (;;) {
      const WORD c = word();
      // A failed read also ends the string, returning what was read so far; the caller sees the
      // failure through ok().
      if (!ok_ || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  NameOrOrdinal name_or_ordinal() {
    NameOrOrdinal n;
    const WORD first = word();
    // A leading 0 WORD means no name, and 0xFFFF means an ordinal WORD follows. Any other value is
    // already the first character of a name, so it is kept before the rest of the string is read.
    if (!ok_ || first == 0) return n;
    if (first == 0xFFFF) {
      n.ordinal = word();
      return n;
    }
    n.name.push_back(static_cast<char16_t>(first));
    n.name += string();
    return n;
  }
  std::vector<BYTE> bytes(std::size_t count) {
    if (!need(count)) return {};
    std::vector<BYTE> out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
    pos_ += count;
    return out;
  }
  // Items start on a DWORD boundary of the template.
  void align4() { pos_ = (pos_ + 3) & ~static_cast<std::size_t>(3); }

 private:
  bool need(std::size_t n) {
    // The test pos_ > size catches align4() having stepped past the end, so the subtraction below
    // cannot wrap.
    if (!ok_ || pos_ > bytes_.size() || bytes_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  std::span<const BYTE> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The size word and the bytes it counts, as the control gets them in its CREATESTRUCTW.
std::vector<BYTE> creation_data(Reader& r) {
  const WORD size = r.word();
  // A size of 0 gives empty data with no size word at all.
  if (size == 0) return {};
  std::vector<BYTE> data{static_cast<BYTE>(size & 0xFF), static_cast<BYTE>(size >> 8)};
  const std::vector<BYTE> rest = r.bytes(size);
  data.insert(data.end(), rest.begin(), rest.end());
  return data;
}

}  // namespace

std::optional<DialogTemplate> read_dialog_template(std::span<const BYTE> bytes) {
  Reader r(bytes);
  DialogTemplate t;
  const WORD first = r.word();
  const WORD second = r.word();
  WORD count = 0;
  // A classic template begins with its style DWORD, so the two words are its halves: 0x00C0 then
  // 0x80C8 give the style 0x80C800C0.
  t.extended = first == 1 && second == 0xFFFF;
  if (t.extended) {
    t.help_id = r.dword();
    t.exstyle = r.dword();
    t.style = r.dword();
  } else {
    t.style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
    t.exstyle = r.dword();
  }
  count = r.word();
  t.x = r.signed_word();
  t.y = r.signed_word();
  t.cx = r.signed_word();
  t.cy = r.signed_word();
  t.menu = r.name_or_ordinal();
  t.cls = r.name_or_ordinal();
  t.title = r.string();
  if (t.style & DS_SETFONT) {
    t.point_size = r.word();
    if (t.extended) {
      t.weight = r.word();
      t.italic = r.byte();
      t.charset = r.byte();
    }
    t.face = r.string();
  }
  if (!r.ok()) return std::nullopt;
  // The reservation is bounded by the template's length, so a large count in a short template
  // reserves little.
  t.items.reserve(std::min<std::size_t>(count, bytes.size() / 18));
  for (WORD k = 0; k < count; ++k) {
    r.align4();
    DialogItem item;
    if (t.extended) {
      item.help_id = r.dword();
      item.exstyle = r.dword();
      item.style = r.dword();
    } else {
      item.style = r.dword();
      item.exstyle = r.dword();
    }
    item.x = r.signed_word();
    item.y = r.signed_word();
    item.cx = r.signed_word();
    item.cy = r.signed_word();
    item.id = t.extended ? r.dword() : r.word();
    item.cls = r.name_or_ordinal();
    item.title = r.name_or_ordinal();
    item.data = creation_data(r);
    // A single item that runs past the end refuses the whole template.
    if (!r.ok()) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace winplat::user
