// The small string, memory and geometry routines the library carries.
#pragma once

#include <winplat/types.h>

namespace dlgctl {

// The UTF-16 units before the terminating zero.
int WStrLen(const WCHAR* s);
// At most count units of src; the rest of the count filled with zeros when src is shorter, and no
// terminator when it is not.
WCHAR* WStrNCpy(WCHAR* dst, const WCHAR* src, UINT count);
// count bytes set to value, four at a time, then the last one to three.
void* MemSet(void* dst, BYTE value, UINT count);
// The page picture's size in an area of height x width pixels (given in them, returned in them):
// five sevenths of the area's smaller side along the page's longer axis, the other side by the
// page's ratio. dpi is not used. Extents of 0 leave the area as it is.
void FitPreviewRect(INT vertical, INT horizontal, INT dpi, UINT* height, UINT* width);

}  // namespace dlgctl
