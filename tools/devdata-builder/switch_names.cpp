// Name tables of the switch bits, in bit order.
#include "switch_names.h"

#include "grfront/data/device_data_format.h"

namespace devdata {

namespace {

// Each entry pairs the word a description writes with the bit constant from the format header. The
// entries keep bit order, as the file's comment says.
constexpr BitName kRenderingSwitchNames[] = {
    {"attr_c", rendering_switch::kAttrC},
    {"attr_w", rendering_switch::kAttrW},
    {"source_option", rendering_switch::kSourceOption},
    {"attr_o", rendering_switch::kAttrO},
    {"attr_d", rendering_switch::kAttrD},
    {"attr_s", rendering_switch::kAttrS},
    {"attr_u", rendering_switch::kAttrU},
    {"attr_m", rendering_switch::kAttrM},
    {"page_area", rendering_switch::kPageArea},
    {"attr_p", rendering_switch::kAttrP},
    {"attr_U", rendering_switch::kAttrUpperU},
    {"print_log", rendering_switch::kPrintLog},
    {"attr_T", rendering_switch::kAttrT},
    {"span_direct", rendering_switch::kSpanDirect},
    {"thin_mark", rendering_switch::kThinMark},
    {"grey_level_mark", rendering_switch::kGreyLevelMark},
    {"reduce_fast_path", rendering_switch::kReduceFastPath},
    {"coding_15", rendering_switch::kCoding15},
    {"small_polygon_test", rendering_switch::kSmallPolygonTest},
    {"image_batching", rendering_switch::kImageBatching},
    {"driver_halftone", rendering_switch::kDriverHalftone},
    {"grey_24x24", rendering_switch::kGrey24x24},
};

// Names for the rendering flags word, kept in the same bit order.
constexpr BitName kRenderingFlagNames[] = {
    {"wide_lines", rendering_flag::kWideLines},
    {"fills", rendering_flag::kFills},
    {"clip_as_polygons", rendering_flag::kClipAsPolygons},
    {"beziers", rendering_flag::kBeziers},
    {"clip_by_path", rendering_flag::kClipByPath},
    {"text_hooking", rendering_flag::kTextHooking},
    {"no_journal", rendering_flag::kNoJournal},
    {"no_self_touch_test", rendering_flag::kNoSelfTouchTest},
    {"edge_adjust", rendering_flag::kEdgeAdjust},
};

// Names for the image switches word.
constexpr BitName kImageSwitchNames[] = {
    {"planar", image_switch::kPlanar},
    {"grey_analysis", image_switch::kGreyAnalysis},
    {"grey_rule", image_switch::kGreyRule},
    {"block_codec", image_switch::kBlockCodec},
    {"orient_setup_change", image_switch::kOrientSetupChange},
    {"duplex_flag", image_switch::kDuplexFlag},
    {"duplex_bind", image_switch::kDuplexBind},
    {"restart", image_switch::kRestart},
};

}  // namespace

// Each span views a namespace-scope constexpr array, so it stays valid for the whole run and
// nothing is copied.
std::span<const BitName> rendering_switch_names() { return kRenderingSwitchNames; }
std::span<const BitName> rendering_flag_names() { return kRenderingFlagNames; }
std::span<const BitName> image_switch_names() { return kImageSwitchNames; }

}  // namespace devdata
