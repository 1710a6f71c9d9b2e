// Blits on printer DCs: the driver's bitmap hooks, and the engine's composition where the driver
// gives a blit back.
#include "gdi/blit.h"

#include <winplat/kernel.h>

namespace winplat::gdi {

bool printer_blit(HDC, DcState&, const BlitRequest&) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace winplat::gdi
