// The PDEV: the driver's record of one device context — the job's revised DEVMODE, the
// device description handed to the engine, the surfaces, and the per-job state of the job
// and page code.
//
// The drawing work areas, colour state, sheet layout, device fonts, stamps and imposition
// keep their per-job state here too, each beside the code that owns it.
#pragma once

#include "grfront/colour/colour_state.h"
#include "grfront/entry/driver_context.h"
#include "grfront/text/font_substitution.h"
#include "rules/driver_devmode.h"
#include "rules/settings_on.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

// State flags.
namespace pdev_state {
constexpr DWORD kDocumentStarted = 0x4;
constexpr DWORD kPageStarted = 0x8000;
constexpr DWORD kTookOverJob = 0x100000;
}  // namespace pdev_state

// Bytes of the 8-bit document name the job record takes.
constexpr DWORD kDocumentNameBytes = 256;
// The tracking ID: 55 characters and a terminator.
constexpr DWORD kTrackingIdBytes = 56;
constexpr int kDocumentRecordNameChars = 32;
constexpr int kSnapshotTextChars = 32;
constexpr int kStampTextChars = 128;

// The system colour-management record (icm_system.h). The DEVMODE's 32-bit slot cannot hold
// a pointer here, so the PDEV keeps it.
struct ICM_RECORD;
struct ICC_TRANSFORM;

// The settings snapshot of the document record: what a DrvResetPDEV compares to decide
// whether the running job must restart.
struct SETTINGS_SNAPSHOT {
  WCHAR user_id[16];
  BYTE output_flag_r;
  BYTE poster;
  SHORT poster_paper;
  BYTE value_764;
  BYTE color_planes;
  BYTE bind_table;
  BYTE overlay;
  BYTE overlay_mode;
  BYTE duplex_margin_on;
  SHORT duplex_margin1;
  SHORT duplex_margin2;
  DWORD etc_flags;
  BYTE stamp_date;
  BYTE stamp_user;
  BYTE stamp_position;
  WCHAR stamp_date_text[kSnapshotTextChars + 1];
  WCHAR stamp_user_text[kSnapshotTextChars + 1];
};

struct DOCUMENT_RECORD {
  SHORT restart;
  WCHAR document_name[kDocumentRecordNameChars];
  DWORD job_number;
  SETTINGS_SNAPSHOT settings;
  SHORT nup[7];
  BYTE color_snapshot[3];
};

// The job and page settings copied from the DEVMODE at enable.
struct JOB_SETTINGS {
  SHORT duplex;
  SHORT copies;
  SHORT collate;
  SHORT sort_mode;
  SHORT value_761;
  SHORT output_paper;
  SHORT media_type;
  SHORT feed_direction;
  SHORT rotation;
  SHORT default_source;
  SHORT output_bin;
  SHORT save_toner;
  SHORT smoothing;
  SHORT true_gray;
  SHORT page_flags;
  SHORT true_type;
  SHORT total_memory;
  SHORT banding;
  SHORT image_quality;
  SHORT print_quality;
  SHORT landscape;
  SHORT color;
  SHORT brightness;
  SHORT contrast;
  SHORT dither_type;
  SHORT bits_per_color;       // with 0x80 for colour
  SHORT bits_per_color_raw;   // as the DEVMODE has it
  SHORT saturation;
  SHORT intensity[3];
};

// The page geometry as the DEVMODE gave it; the job code refreshes it page by page.
struct PAGE_GEOMETRY_SNAPSHOT {
  SHORT values[10];  // dmPaperSize, dmPaperLength, dmPaperWidth, source image height and
                     // width, output paper, its height and width, output image height and width
  SHORT rotation;
  SHORT orientation;
  BYTE feed_direction;
};

// The set-up of the job's pages as the page code keeps it.
struct SPOOL_PAGE_STATE {
  SHORT rotation;
  SHORT orientation;
  SHORT paper;
  SHORT sizes[4];  // the sheet: height and width in 0.1 mm, then in dots
  SHORT source_sizes[2];  // a poster's source height and width, dots
  SHORT binding;
  SHORT media;
  SHORT source;
  SHORT feed_direction;
};

struct SHEET_LAYOUT;
struct PRINT_LOG_STATE;
struct PRINT_LOG_HELD;
struct CLIP_RECORD;
struct CLIP_CACHE;
struct CONVERTER_SET;
struct DEVICE_FONT_SET;

struct PDEV {
  DRIVER_DEVMODE devmode;
  DLPAGEINFO page;
  HANDLE printer;
  LPSTR document_name;  // kDocumentNameBytes from the driver heap, or NULL
  HDEV engine_device;
  HSURF surface;  // the device surface or the banding bitmap
  HPALETTE palette;
  DWORD state;  // pdev_state::
  SHORT paper_size[2];      // 0.1 mm
  SHORT physical_size[2];   // dots
  SHORT printable_size[2];  // dots
  SHORT printable_size_tenths[2];
  SHORT output_paper[6];  // size in 0.1 mm, imageable size in dots, size in dots
  SHORT printable_offset[2];
  DWORD page_counter;
  DWORD device_font_count;
  HMODULE font_module;
  DEVICE_FONT_SET* device_fonts;  // the resident printer fonts, or NULL when they could not load
  LPWSTR profile_paths[4];  // source, text, graphics, image
  LONG last_copy[3];
  SHORT band_width;
  JOB_SETTINGS job;
  DWORD rendering_flags;
  DWORD graphics_caps;
  WORD path_point_limit;
  SHORT text_hooking;
  SHORT no_self_touch_test;  // bit 28
  SHORT edge_adjust;         // bit 29
  SHORT clip_as_polygons;    // bit 5
  SHORT clip_by_path;        // bit 7
  SHORT no_journal;          // bit 27
  DLINSTANCE* back_end;  // NULL outside a job
  SHORT true_type;
  SUBSTITUTION_ROW* substitution_rows;
  DWORD substitution_count;
  DWORD ansi_code_page;
  DRIVER_CONTEXT* context;
  DRIVER_DEVMODE* revised;  // the constraint engine's copy, handed back at disable
  LPWSTR work_folder;       // kWorkFolderBytes
  DWORD watermark;
  LPWSTR port_name;  // kPortNameBytes
  CHAR tracking_id[kTrackingIdBytes];
  DWORD embolden[kEmboldenValues];
  PAGE_GEOMETRY_SNAPSHOT geometry;
  DOCUMENT_RECORD document;
  BYTE color_matching_system;
  BYTE icm_method;
  ICM_RECORD* color_management;
  // Colour matching by the driver's own engine: text, graphics and image transforms, made at
  // document start (color_transforms.h).
  ICC_TRANSFORM* color_transforms[kColorTransformUses];  // by kColorTransformText ...
  // The ICM hooks' destination profile and transform.
  HANDLE icm_hook_profile;
  HANDLE icm_hook_transform;
  COLOR_STATE color;  // colour_adjust.cpp

  // Sheet layout (nup_layout.cpp): NULL when pages print one per sheet, unscaled.
  SHEET_LAYOUT* sheet_layout;
  DWORD layout_code;  // 0 without N-up (also for scaling alone)
  DWORD nup_border;   // 1: dividing lines between the cells

  // Job and page state (job_control.cpp).
  WORD pages_in_sheet;
  DWORD page_number;  // 1 at job start; the page being drawn
  DWORD page_skip;    // 1 while the current page is dropped
  PRINT_LOG_STATE* print_log;  // print_log.cpp; NULL while the job logs nothing
  // The records of the jobs that restarting resets ended in this document (print_log.cpp):
  // written at the document's finished end, dropped when it is cancelled.
  PRINT_LOG_HELD* held_logs;
  // 1 when such a job printed with a form overlay or watermark: the engine is told of its use at
  // the document's finished end.
  DWORD overlay_used_before;
  DWORD spool_counter;
  // The kind of back end the job was started with (DL_KIND_PRINTER ...), and what reached it:
  // the pages it took (printed, spooled or recorded), and the sheet sides sent to the printer,
  // from those pages or, for a page spool, from its replay.
  WORD job_kind;
  DWORD pages_taken;
  DWORD sides_sent;
  // The last error of the document's first failed page, or of a reset that lost the running
  // job; 0 while all is well. The document then ends with failure.
  DWORD job_error;
  // The error of a form that could not be played under the sheet; the sheet fails with it when
  // it is sent. 0 otherwise.
  DWORD sheet_error;
  WORD duplex_flags;  // added to the layout flags while DlPageStart runs
  SPOOL_PAGE_STATE spool_page;
  // The header stamp's text (stamp.cpp), built at document start; empty without a stamp.
  WCHAR stamp_text[kStampTextChars + 1];

  // Two-sided tracking (job_control.cpp).
  SHORT first_orientation;  // dmOrientation and dmpOutputPaper of the job's first page printed
  SHORT first_paper;
  DWORD setup_kept;      // 1 once the first page printed has given the two above
  DWORD setup_varies;    // set once a later page's set-up differs; stays for the job
  DWORD paper_mismatch;  // dmpPaperMismatch when the last page record was kept
  DWORD side_counting;   // 1 while the sides of two-sided sheets are counted
  DWORD side_counter;    // sides printed since the last pairing point
  // A heap copy of the last page record, with its own attribute bytes and a closing "a";
  // the blank back side of a sheet is printed from it.
  DLPAGEINFO* kept_page;

  // Render objects (render_layer.cpp), from RenderInit to RenderTerm.
  CLIP_RECORD* rect_clip;     // the record of rectangular clips
  CLIP_RECORD* complex_clip;  // the record of complex clips
  CLIP_CACHE* clip_cache;     // NULL: every clip is built anew
  RECTL* clip_batch;          // kClipBatchRects rectangles
  CONVERTER_SET* converters;
  WORD piece_restart;
  // Set by the clip sinks when the back end made no clip for a piece: the build fails.
  DWORD clip_failed;
  // The brush of the current drawing call, as BrushToDevice (path_brush.cpp) last made it.
  DLBRUSH brush;
  // The abort flag: set once the job is cancelled; nothing more reaches the back end.
  DWORD aborted;

  // Band loop of a banding surface (banding.cpp).
  DWORD band_count;       // bands across the printable width
  DWORD band_current;     // 1-based: the band being drawn
  LONG last_band_width;   // the last band's own width

  // Image emission (bitmaps/): the fast path's 64 x 64 tile (kReduceTileBytes), or NULL while
  // the path is off for this PDEV.
  BYTE* reduce_tile;
};

// Nonzero for a non-NULL PDEV; every hook starts with it.
inline INT IsValidPdev(const void* pdev) { return pdev != nullptr ? 1 : 0; }

// Character set and code page. Direction 1 maps pair->character set to its code page,
// direction 2 pair->code page to its character set. 1 found, 0 not.
struct CharsetCodePage {
  UINT charset;
  UINT code_page;
};
constexpr INT kMapCharsetToCodePage = 1;
constexpr INT kMapCodePageToCharset = 2;
INT CharsetCodePageMap(UINT value, CharsetCodePage* pair, INT direction);

// The engine's halftone pattern size code for the smaller of two resolutions.
ULONG HalftonePatternSize(LONG x_dpi, LONG y_dpi, INT flag);

// 1 when the new DEVMODE's settings differ from the old PDEV's snapshot in anything that
// makes a running job restart.
INT PdevSettingsChanged(const PDEV* new_pdev, const PDEV* old_pdev);
// Copies the compared settings into the document record.
void PdevTakeSnapshot(PDEV* pdev);

// The device description of a PDEV whose DEVMODE and geometry are set (device_description.cpp).
// caps_size and info_size are the engine's record sizes. FALSE when the palette cannot be
// made.
void FillGdiInfo(const PDEV* pdev, ULONG caps_size, GDIINFO* caps);
BOOL FillDevInfo(PDEV* pdev, ULONG info_size, DEVINFO* info);
// Device capabilities from the device data object: the flag words and switches.
void PdevDeviceCapabilities(PDEV* pdev, const DeviceData* data, DWORD* font_limit);
// The page geometry and N-up snapshots from the DEVMODE.
void PdevSnapshotGeometry(PDEV* pdev);
// Job settings and page geometry from the DEVMODE.
void PdevJobSettings(PDEV* pdev);

// Colour matching by the driver's profiles (a colour-matching system of 1): for each of the
// text, graphics and image modes that is set, in that order, the mode goes into
// dmpColorMatchingMode and its profile path into the PDEV, with the source profile's path;
// each path is the driver folder and a name of the device data file.
void PdevSelectProfiles(PDEV* pdev, const DeviceData* data);
// Which of the data file's 36 profile names serves a media type (1, 2, other), a matching
// mode (1 or 2), a resolution (300 or other) and bits per colour (low four bits 1, 2, 4; other
// counts as 1); -1 for a mode that has no profile.
INT ProfileNameIndex(DWORD media_type, DWORD mode, SHORT print_quality, BYTE bits_per_color);
