// Icons and cursors as the platform keeps them: a colour image, an AND mask and a hotspot,
// which the drawing calls (DrawIcon, the pointer) read.
#pragma once

#include <winplat/gdi.h>
#include <winplat/resources.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace winplat::icons {

// A picture decoded from a DIB: rows from the top, each dot 0x00RRGGBB.
struct Picture {
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint32_t> pixels;
  // One entry per dot, true where the screen shows through; empty for a plain bitmap.
  std::vector<bool> transparent;
};

// A packed DIB (header, colour table, bits). With mask, the icon form: biHeight counts the
// colour rows and the AND mask's rows, which follow the colour bits. Nothing for bytes that
// are not such a DIB.
std::optional<Picture> decode_dib(std::span<const BYTE> bytes, bool with_mask);

struct IconObject {
  bool icon = true;  // false: a cursor
  POINT hotspot{};
  Picture picture;
  bool shared = false;  // handed out by LoadIcon, LoadCursor or LR_SHARED: never destroyed
};

// The icon or cursor behind a handle, or null.
const IconObject* find(HICON icon);

// Drops the shared icons and cursors a module handed out, when it is unloaded.
void forget_module(HMODULE module);

}  // namespace winplat::icons
