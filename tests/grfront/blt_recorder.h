// The recording back end of the image tests: the recorder's table with DlStretchBlt and
// DlPageEnd taken as well. Each image is copied while the call runs (record, header, colour
// table, bits), and every call is noted in the recorder's sequence.
#pragma once

#include "dl_recorder.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>

#include <cstring>
#include <string>
#include <vector>

namespace blt_recorder {

// What a DlStretchBlt call handed over.
struct Blt {
  DLINSTANCE* instance = nullptr;
  DLBITMAPINFO info{};
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> table;
  std::vector<BYTE> bits;
  bool has_brush = false;
  bool has_attrib = false;
  DLATTRIB attrib{};
  HDLCLIP clip = nullptr;
};

// The images since the test cleared them.
inline std::vector<Blt>& blts() {
  static std::vector<Blt> list;
  return list;
}

inline LONG WINAPI record_blt(DLINSTANCE* instance, const DLBITMAPINFO* info, const BITMAPINFO* source,
                              const BYTE* bits, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip) {
  Blt b;
  b.instance = instance;
  b.info = *info;
  b.header = source->bmiHeader;
  const DWORD entries = b.header.biClrUsed != 0 ? b.header.biClrUsed
                                                 : (b.header.biBitCount <= 8 ? (1u << b.header.biBitCount) : 0);
  b.table.assign(source->bmiColors, source->bmiColors + entries);
  const DWORD stride = ((static_cast<DWORD>(b.header.biWidth) * b.header.biBitCount + 31) / 32) * 4;
  const LONG rows = b.header.biHeight < 0 ? -b.header.biHeight : b.header.biHeight;
  b.bits.assign(bits, bits + static_cast<size_t>(stride) * static_cast<size_t>(rows));
  b.has_brush = brush != nullptr;
  b.has_attrib = attrib != nullptr;
  if (attrib != nullptr) b.attrib = *attrib;
  b.clip = clip;
  blts().push_back(b);
  dl_recorder::Call c;
  c.slot = DL_SLOT_STRETCHBLT;
  c.instance = instance;
  c.clip = clip;
  dl_recorder::calls().push_back(c);
  return DL_OK;
}

inline LONG WINAPI record_page_end(DLINSTANCE* instance, const DLATTRBYTES*) {
  dl_recorder::Call c;
  c.slot = DL_SLOT_PAGEEND;
  c.instance = instance;
  dl_recorder::calls().push_back(c);
  return DL_OK;
}

// The table to put into a driver context's back-end slot.
inline const FARPROC* table() {
  static FARPROC t[DL_SLOT_COUNT] = {};
  std::memcpy(t, dl_recorder::table(), sizeof t);
  t[DL_SLOT_STRETCHBLT] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(record_blt));
  t[DL_SLOT_PAGEEND] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(record_page_end));
  return t;
}

// The recorder's sequence with images and page ends named.
inline std::string sequence() {
  std::string s = dl_recorder::sequence();
  size_t at = 0;
  for (const dl_recorder::Call& c : dl_recorder::calls()) {
    const char* name = c.slot == DL_SLOT_STRETCHBLT ? "blt" : (c.slot == DL_SLOT_PAGEEND ? "page-end" : nullptr);
    if (name == nullptr) continue;
    at = s.find('?', at);
    if (at == std::string::npos) break;
    s.replace(at, 1, name);
  }
  return s;
}

}  // namespace blt_recorder
