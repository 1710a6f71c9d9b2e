// Region converters: rectangle merger, polygon builder and the piece chunks of clip converters.
#include "grfront/region_convert.h"

#include "grfront/heap.h"

CONVERTER_SET* ConvSetCreate() { return nullptr; }

INT ConvSetFree(CONVERTER_SET* set) {
  (void)set;
  return 0;
}

REGION_CONVERTER* ConvCreate(CONVERTER_SET* set, REGION_SINK sink, void* user_data, INT kind, INT point_limit,
                             const SHEET_LAYOUT* layout) {
  (void)set, (void)sink, (void)user_data, (void)kind, (void)point_limit, (void)layout;
  return nullptr;
}

INT ConvFeed(REGION_CONVERTER* converter, RECTL* rectangle, INT end) {
  (void)converter, (void)rectangle, (void)end;
  return -1;
}

INT ConvPieceNext(REGION_CONVERTER* converter, INT restart, RECTL* bounds, HDLCLIP* handle) {
  (void)converter, (void)restart, (void)bounds, (void)handle;
  return 0;
}
