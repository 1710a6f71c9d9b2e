// The bitmap hooks' helpers: the raster-operation table, the red/blue exchange of composed
// temporaries, the walks over clip rectangles and pieces, and the fills of source-free blits.
// The hooks themselves (DrvCopyBits, DrvStretchBlt, DrvBitBlt) are declared in hooks.h.
//
// The printer surface is device-managed: a hook sends an operation the back end can express as
// one image or one fill, and otherwise lets the engine compose the source into a temporary
// 24-bit bitmap of its own, which it then sends as an image. Every temporary is released on
// every route, and a route that could not draw what it was given fails.
#pragma once

#include "grfront/drawing/render_layer.h"
#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

// The two-operand raster operation (1..16) that a three-operand one amounts to when it does not
// read the source; 0 for one that does.
SHORT BltRop2Of(BYTE rop3);

// Exchanges the first and third byte of every pixel of a locked 24-bit surface: the engine
// composes in the device palette's red-first order, images travel blue first.
void BltSwapRedBlue(SURFOBJ* surface);

// Called once per rectangle of a walk.
typedef void (*BLT_RECT_FUNCTION)(void* data, const RECTL* rect);
// Called once per clip piece: the piece's rectangle and a clip record to draw it through.
typedef void (*BLT_PIECE_FUNCTION)(void* data, const RECTL* rect, CLIP_RECORD* clip);

// The clip object's rectangles within prclDest, merged, one call each. 0, or -1 when the PDEV
// has no converter set or the merger cannot be made or keep a rectangle.
INT ClipRectWalk(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* pco, BLT_RECT_FUNCTION function, void* data,
                 const RECTL* prclDest);
// One call per piece of a multi-piece record (with a one-handle record of that piece), or one
// call with the whole rectangle and the record itself. 0.
INT ClipPieceWalk(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record, BLT_PIECE_FUNCTION function, void* data,
                  const RECTL* whole);
// Fills prclTrg cut to each rectangle of the clip object. 0, or -1 when a fill failed.
INT FillClipRects(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* pco, const DLBRUSH* brush, const DLATTRIB* attrib,
                  const RECTL* prclTrg);
// The source-free DrvBitBlt through a complex clip. FALSE when the clip is not complex or a
// fill failed.
BOOL BltFillComplexClip(DRIVER_CONTEXT* ctx, SURFOBJ* psoTrg, CLIPOBJ* pco, RECTL* prclTrg, BRUSHOBJ* pbo,
                        POINTL* pptlBrush, ROP4 rop4);
