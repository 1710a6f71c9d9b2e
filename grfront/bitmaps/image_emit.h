// Image emission: an image piece is cut along its clip, mapped back onto its source pixels,
// batched with the vertically adjacent strips of the same picture, and sent with DlStretchBlt
// (through the N-up cell, driver halftoning and the reduction fast path on the way).
//
// The batched image belongs to the PDEV whose strips it holds: whoever asks for a flush sends
// it to that PDEV's back end, and the owner's document end discards it.
#pragma once

#include "grfront/drawing/render_layer.h"
#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>

// Where an image piece comes from (pixels of the bitmap, rows from the top) and where it lands
// (dots).
struct IMAGE_GEOMETRY {
  LONG dst_left;
  LONG dst_top;
  WORD dst_width;
  WORD dst_height;
  LONG src_left;
  LONG src_top;
  WORD src_width;
  WORD src_height;
};

// Strips up to this height are batched; a batch takes strips while it is at most kBatchLimit
// high.
constexpr WORD kBatchStripLimit = 128;
constexpr WORD kBatchLimit = 1024;

struct PENDING_IMAGE {
  DWORD kind;  // 0 full resolution, 1 reduced
  DWORD rop;
  DLATTRIB* attrib;  // &attrib_copy or NULL
  DLATTRIB attrib_copy;
  DLBRUSH* brush;  // &brush_copy or NULL
  DLBRUSH brush_copy;
  BYTE* pattern;  // &pattern_copy or NULL
  BYTE pattern_copy[3072];
  WORD src_width;
  WORD src_height;
  LONG dst_left;
  LONG dst_top;
  WORD dst_width;
  WORD dst_height;
  WORD first_src_width;
  WORD first_src_height;
  WORD first_dst_width;
  WORD first_dst_height;
  WORD scale_numerator;
  WORD scale_denominator;
  BITMAPINFO* description;
  DWORD description_size;
  BYTE* bits;  // inside bits_block, which may keep room for more strips before or after
  DWORD bits_size;
  BYTE* bits_block;
  DWORD bits_capacity;
  DWORD first_bits_size;
  PDEV* owner;  // the PDEV the strips were drawn on
};

// The clip loops: per piece of the clip record (NULL: none) the piece is queued. 0, or the
// queue's result for a clip of one handle.
LONG ImageClipLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                   BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                   CLIP_RECORD* clip);
LONG ImageClipLoopReduced(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                          BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush,
                          DLATTRIB* attrib, CLIP_RECORD* clip, WORD scale_numerator, WORD scale_denominator);
// The part of source and destination that a piece (inclusive-exclusive, dots) shows: whole
// source pixels and every destination dot they cover, so adjacent pieces meet exactly.
void ImageMapClipRect(const RECTL* source, const RECTL* destination, const RECTL* piece, RECTL* out_source,
                      RECTL* out_destination);

// Queues a strip for batching or sends it. 0 when queued or sent, else the emitter's result.
LONG ImageQueue(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                HDLCLIP clip);
LONG ImageQueueReduced(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                       BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                       HDLCLIP clip, WORD scale_numerator, WORD scale_denominator);
// Sends the batched image, whichever PDEV asks, to the PDEV that drew it, and frees it. 0.
INT ImageFlushPending(DRIVER_CONTEXT* ctx, PDEV* pdev);
// Frees, unsent, a batched image of this PDEV (its document is over).
void ImageDiscardPending(DRIVER_CONTEXT* ctx, PDEV* pdev);

// Bytes of the header with its colour table, and of the bits.
void ImageSizes(const BITMAPINFO* description, DWORD* description_size, DWORD* bits_size);

// Sends one piece. The back end's result, 0 when nothing was sent, -1 when the N-up scaling
// failed.
LONG ImageEmit(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
               BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
               HDLCLIP clip);
LONG ImageEmitReduced(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                      BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                      HDLCLIP clip, WORD scale_numerator, WORD scale_denominator);
