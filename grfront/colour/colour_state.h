// The colour state each PDEV carries: the caches of adjusted colours and the hook through
// which colour matching is reached once a transform exists.
#pragma once

#include <winplat/types.h>

// Slots of a colour cache: a prime, so that keys (24-bit colours) spread over the table.
constexpr DWORD kColorCacheSlots = 6007;

struct COLOR_CACHE_SLOT {
  DWORD valid;
  DWORD key;    // the input colour (image caches add a route bit, below)
  DWORD value;  // the result
};

// Direct-mapped: a colour's slot is key mod kColorCacheSlots, and a store overwrites it.
struct COLOR_CACHE {
  COLOR_CACHE_SLOT slots[kColorCacheSlots];
};

// The holder of the two image caches.
struct IMAGE_COLOR_CACHES {
  COLOR_CACHE* a;  // images whose mode word has bits 0-1 set, and the brightness-and-contrast route
  COLOR_CACHE* b;  // images whose mode word has bits 0-1 clear
};

// One colour translation: 1 with *out set when `colour` (0x00BBGGRR) was translated through
// `handle`, 0 when it was not (the colour then stays as adjusted).
typedef INT (*PFN_COLOR_TRANSLATE)(void* handle, DWORD colour, DWORD* out);

struct COLOR_TRANSLATOR {
  PFN_COLOR_TRANSLATE translate;  // NULL: no transform
  void* handle;
};

// Which colour matching follows the adjustment. The colour-management code fills these when
// it builds its transforms (at document start) and clears them when it releases them; the
// adjustment code only reads them. A translator without a function means that there is no
// such transform, and colours stay as adjusted.
enum ColorTransformUse : int {
  kColorTransformText = 0,
  kColorTransformGraphics = 1,
  kColorTransformImage = 2,
  kColorTransformUses = 3,
};
struct COLOR_MATCHING {
  COLOR_TRANSLATOR system;                   // the system colour management, one colour at a time
  COLOR_TRANSLATOR own[kColorTransformUses]; // the driver's own profiles, by use
};

struct COLOR_STATE {
  // The colour-processing flag: 1 from DrvEnablePDEV on. While it is 0 colours pass unchanged.
  WORD processing;
  COLOR_CACHE* text;      // single colours of text
  COLOR_CACHE* graphics;  // pens, brushes, patterns and drawing attributes
  IMAGE_COLOR_CACHES* images;
  COLOR_MATCHING matching;
};
