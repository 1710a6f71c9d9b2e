// Printer-stream context: creation and release, job start and end, page set-up, page end
// with the job header of the first page, abort, DlGetInfo and DlControl.
//
// The output opens only at the first page end, since only then is it known whether the
// back end collates the copies itself (the stream goes to the copies file and is sent once
// per copy at job end) or the printer receives it directly. A job or page call that would
// run on what an earlier job end or abort released is refused instead.
#include "grback/entry/context.h"

#include "grback/coders/command_tables.h"
#include "grback/coders/commands.h"
#include "grback/memory/pool.h"
#include "grback/page/render.h"

#include <winplat/kernel.h>

#include <cstring>
#include <new>

namespace pdl {

namespace {

constexpr WORD kHighestOrientation = 3;
// The largest attribute blocks that fit the command area with their command.
constexpr SHORT kMaxJobAttributes = static_cast<SHORT>(kCommandAreaSize - kJobHeaderSize);
constexpr SHORT kMaxPageAttributes = static_cast<SHORT>(kCommandAreaSize - kPageStartSize);

// Page option bits for the printer's own sort modes 1 and 2.
constexpr BYTE kSortModeOneBit = 0x20;
constexpr BYTE kSortModeTwoBit = 0x40;

// The first failure of a context is the one it keeps.
SHORT fail(PrinterContext& context, SHORT status) {
  if (context.instance.sStatus == DL_OK) context.instance.sStatus = status;
  return context.instance.sStatus;
}

// What a call on a closed job answers: the stored failure, or a refusal.
SHORT refuse_closed(const PrinterContext& context) {
  return context.instance.sStatus != DL_OK ? context.instance.sStatus : static_cast<SHORT>(DL_ERR_PARAM);
}

// The 16-bit words of DlControl's data, which need not be aligned.
SHORT read_data_word(const void* data, int index) {
  SHORT value = 0;
  std::memcpy(&value, static_cast<const BYTE*>(data) + index * sizeof(SHORT), sizeof value);
  return value;
}

BYTE colour_byte(const DLPAGEINFO& page) {
  BYTE colour = 0;
  switch (page.sBitsPerPixel) {
    case 2:
      colour = 1;
      break;
    case 4:
      colour = 2;
      break;
    case 8:
      colour = 3;
      break;
    default:
      break;
  }
  if (page.sColor == 2) colour |= 0x80;
  return colour;
}

BYTE page_flags(const DLPAGEINFO& page) {
  constexpr WORD kLayoutPortrait = 1;
  constexpr WORD kLayoutExtended = 0x8000;
  BYTE flags = 0;
  if (page.sFeedDirection != 1) flags |= 0x01;
  if ((page.wLayoutFlags & 0x000F) == kLayoutPortrait) flags |= 0x02;
  if ((page.wLayoutFlags & kLayoutExtended) != 0) {
    if ((page.wLayoutFlags & 0x4000) != 0) flags |= 0x04;
    if ((page.wLayoutFlags & 0x1000) != 0) flags |= 0x08;
    if ((page.wLayoutFlags & 0x0400) != 0) flags |= 0x10;
    if ((page.wLayoutFlags & 0x0800) != 0) flags |= 0x20;
  }
  return flags;
}

BYTE page_options(const DLPAGEINFO& page) {
  BYTE options = static_cast<BYTE>(page.dwPageOptions);
  if (page.sCollate != 0) {
    if (page.sSortMode == 1) options |= kSortModeOneBit;
    if (page.sSortMode == 2) options |= kSortModeTwoBit;
  }
  return options;
}

// A copy of count bytes in the general pool; the old copy, if any, is given back first.
// False when the pool has no room (nothing is kept then).
bool copy_attributes(PrinterContext& context, const BYTE* bytes, SHORT count, BYTE*& copy, SHORT& copy_count) {
  if (copy != nullptr) pool_free(copy);
  copy = nullptr;
  copy_count = 0;
  if (count <= 0) return true;
  copy = static_cast<BYTE*>(pool_allocate(context.channel.general_pool, static_cast<DWORD>(count)));
  if (copy == nullptr) return false;
  std::memcpy(copy, bytes, static_cast<size_t>(count));
  copy_count = count;
  return true;
}

// True when an object of the page refers to a font record of the store.
bool page_holds_text(const PrinterContext& context) {
  if (context.band_table_present == 0) return false;
  for (const ObjectNode* node = context.pages.objects; node != nullptr; node = node->next) {
    if (node->font != nullptr) return true;
  }
  return false;
}

// A font flush that waited for the page is done once the page's objects are gone; a store
// that the job's end or an abort closed in between stays closed.
void release_band_table(PrinterContext& context) {
  band_table_release(context.pages);
  context.band_table_present = 0;
  if (context.font_flush_pending != 0) {
    context.font_flush_pending = 0;
    if (context.fonts.open != 0) font_store_flush(context.fonts);
  }
}

SHORT build_band_table(PrinterContext& context) {
  const SHORT result = band_table_build(context.pages, context.channel, context.geometry,
                                        context.budgets[kObjectBudget], context.budgets[kPatternBudget],
                                        context.data_block_size);
  if (result != DL_OK) {
    context.band_table_present = 0;
    return fail(context, result);
  }
  context.band_table_present = 1;
  return DL_OK;
}

// Page set-up of DlPageStart and DlControl code 1: the page record in the printer's
// orientation, its printer codes and attribute bytes, and a new band table, which drops
// whatever was drawn before. The record's faults are stored, since the page cannot print.
SHORT set_up_page(PrinterContext& context, const DLPAGEINFO* page) {
  if (page == nullptr) return DL_ERR_PARAM;
  // A band height of 0 would leave the band count undefined.
  if (page->sBandHeight <= 0) return fail(context, DL_ERR_PARAM);
  if (page->sAttrCount > 0 && (page->pAttr == nullptr || page->sAttrCount > kMaxPageAttributes)) {
    return fail(context, DL_ERR_PARAM);
  }

  context.orientation = orientation_index(page->sRotation);
  PageRecord& record = context.page;
  const bool turned = context.orientation == 1 || context.orientation == 3;
  record.page_width = turned ? page->sPageHeight : page->sPageWidth;
  record.page_height = turned ? page->sPageWidth : page->sPageHeight;
  record.paper_width = turned ? page->sPaperHeight : page->sPaperWidth;
  record.paper_height = turned ? page->sPaperWidth : page->sPaperHeight;

  record.paper = paper_code(page->wPaperId);
  record.media = media_code(page->sMediaId);
  record.resolution = static_cast<BYTE>(page->wResolution / 10);
  record.colour = colour_byte(*page);
  record.source = static_cast<BYTE>(source_code(page->sSourceId) | (page->sSourceOption == 1 ? 0x80 : 0));
  record.page_options = page_options(*page);
  record.page_flags = page_flags(*page);

  if (!copy_attributes(context, page->pAttr, page->sAttrCount, record.attributes, record.attribute_count)) {
    return fail(context, DL_ERR_NOMEM);
  }

  release_band_table(context);
  context.geometry = PageGeometry{context.orientation, page->sPageWidth, page->sPageHeight, page->sBandHeight,
                                  record.page_height};
  return build_band_table(context);
}

// The output and the job header, at the first page end.
SHORT open_output(PrinterContext& context) {
  ChannelMode mode = ChannelMode::Direct;
  WORD header_copies = static_cast<WORD>(context.copies);
  if (context.copies != 1 && context.collation_count != 0) {
    mode = ChannelMode::Collation;
    header_copies = 1;
  } else {
    context.collation_count = 0;
  }
  if (channel_open(context.channel, mode, context.printer) != DL_OK) return context.instance.sStatus;
  const JobHeader header{context.header_word1,
                         context.header_word2,
                         context.header_byte,
                         header_copies,
                         context.document_name,
                         context.job_attributes,
                         static_cast<DWORD>(context.job_attribute_count)};
  if (write_mode_switch(context.channel) != DL_OK) return context.instance.sStatus;
  return write_job_header(context.channel, header);
}

}  // namespace

WORD orientation_index(LONG rotation) {
  switch (rotation) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

// ---- Lifecycle ----------------------------------------------------------------------------

PrinterContext* context_create(DLINITINFO& init) {
  if (init.pdwMemory == nullptr) return nullptr;
  void* memory = GlobalAlloc(GPTR, sizeof(PrinterContext));
  if (memory == nullptr) return nullptr;
  auto* context = new (memory) PrinterContext{};
  context->instance.wKind = DL_KIND_PRINTER;
  context->instance.sStatus = DL_OK;
  context->printer = init.hPrinter;
  for (int i = 0; i < kBudgetCount; ++i) context->budgets[i] = init.pdwMemory[i];
  context->widen_rectangles = (init.wKind & DL_INIT_WIDEN_RECTS) != 0 ? 1 : 0;
  context->data_block_size = kPoolBlockSize;

  pool_clear_table_once();
  LPCWSTR chosen_dir = nullptr;
  const auto general_pool = reinterpret_cast<PoolKey>(&context->channel);
  if (channel_setup(context->channel, &context->instance.sStatus, general_pool, init.dwJobId, init.pwszWorkDir,
                    &chosen_dir) != DL_OK) {
    context->~PrinterContext();
    GlobalFree(memory);
    return nullptr;
  }
  // The page spool reads the folder chosen back from the record.
  if (init.pwszWorkDir == nullptr) init.pwszWorkDir = chosen_dir;
  return context;
}

SHORT context_terminate(PrinterContext* context) {
  const SHORT status = context->instance.sStatus;
  context->font_flush_pending = 0;
  release_band_table(*context);
  font_store_close(context->fonts);
  channel_teardown(context->channel);
  context->~PrinterContext();
  GlobalFree(context);
  return status;
}

// ---- Job ----------------------------------------------------------------------------------

SHORT context_job_start(PrinterContext& context, const DLJOBINFO* job) {
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  if (job == nullptr || context.job_open != 0 || job->sCopies < 1) return DL_ERR_PARAM;
  if (job->sAttrCount > 0 && (job->pAttr == nullptr || job->sAttrCount > kMaxJobAttributes)) return DL_ERR_PARAM;

  context.page_counter = 0;
  context.orientation = 0;
  context.job_open = 1;
  context.copies = job->sCopies;
  context.collation_count = job->sSortMode != 0 || job->sCopies == 1 ? 0 : job->sCollate;
  context.header_word1 = job->sHeaderWord1;
  context.header_word2 = job->sHeaderWord2;
  context.header_byte = static_cast<BYTE>(job->wHeaderByte);
  std::memset(context.document_name, 0, sizeof context.document_name);
  if (job->pszDocName != nullptr) {
    for (DWORD i = 0; i < kDocumentNameLength && job->pszDocName[i] != 0; ++i) {
      context.document_name[i] = job->pszDocName[i];
    }
  }
  if (!copy_attributes(context, job->pAttr, job->sAttrCount, context.job_attributes, context.job_attribute_count)) {
    return fail(context, DL_ERR_NOMEM);
  }
  return DL_OK;
}

SHORT context_job_end(PrinterContext& context) {
  if (context.job_open == 0) return refuse_closed(context);
  release_band_table(context);
  if (context.collation_count != 0 && context.instance.sStatus == DL_OK) {
    channel_replay(context.channel, context.copies);
  }
  channel_close(context.channel);
  context.job_open = 0;
  context.page_open = 0;
  return context.instance.sStatus;
}

SHORT context_abort(PrinterContext& context) {
  if (context.job_open == 0) return refuse_closed(context);
  if (context.page_counter != 0) write_abort(context.channel);
  context.font_flush_pending = 0;
  release_band_table(context);
  font_store_close(context.fonts);
  // Without a page end the output was never opened, unless opening it failed; closing
  // then only gives its buffer back.
  channel_close(context.channel);
  context.job_open = 0;
  context.page_open = 0;
  return DL_ERR_ABORTED;
}

// ---- Page ---------------------------------------------------------------------------------

SHORT context_page_start(PrinterContext& context, const DLPAGEINFO* page) {
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  if (context.job_open == 0) return DL_ERR_PARAM;
  const SHORT result = set_up_page(context, page);
  if (result == DL_OK) context.page_open = 1;
  return result;
}

SHORT context_page_end(PrinterContext& context) {
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  if (context.job_open == 0 || context.band_table_present == 0) return DL_ERR_PARAM;

  if (context.page_counter == 0 && open_output(context) != DL_OK) return context.instance.sStatus;
  ++context.page_counter;

  const PageRecord& record = context.page;
  const PageStartCodes codes{record.paper,      record.media,  record.resolution,   record.page_flags,
                             record.colour,     record.source, record.page_options, record.attributes,
                             static_cast<DWORD>(record.attribute_count)};
  write_page_start(context.channel, codes);
  if (record.paper == kCustomPaperCode) {
    const CustomPaperSize size{static_cast<WORD>(record.paper_width), static_cast<WORD>(record.paper_height),
                               static_cast<WORD>(record.page_width), static_cast<WORD>(record.page_height)};
    write_custom_paper_size(context.channel, size);
  }
  if (context.instance.sStatus == DL_OK) {
    const SHORT rendered = render_page(context.channel, context.pages, &context.fonts);
    if (rendered != DL_OK) {
      release_band_table(context);
      context.page_open = 0;
      return fail(context, rendered);
    }
    write_page_end(context.channel);
  }

  // The page's objects go with their table; what is drawn before the next page set-up
  // lands in a fresh one of the same geometry.
  release_band_table(context);
  if (context.instance.sStatus == DL_OK) build_band_table(context);
  context.page_open = 0;
  return context.instance.sStatus;
}

// ---- Information and control ----------------------------------------------------------------

LONG context_get_info(const PrinterContext& context, WORD type) {
  constexpr DWORD kLargestCount = 32767;
  switch (type) {
    case 1:
      return static_cast<SHORT>(context.orientation);
    case 2:
      return context.instance.sStatus;
    case 3:
      if (context.band_table_present == 0) return 0;
      return context.pages.object_count > kLargestCount ? -1 : static_cast<LONG>(context.pages.object_count);
    default:
      return -1;
  }
}

SHORT context_control(PrinterContext& context, WORD code, const void* data) {
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  const bool before_output = context.page_counter == 0;
  switch (code) {
    case DL_CTRL_PAGESETUP:
      if (context.job_open == 0) return DL_ERR_PARAM;
      return set_up_page(context, static_cast<const DLPAGEINFO*>(data));
    case DL_CTRL_COPIES: {
      if (data == nullptr) return DL_ERR_PARAM;
      const SHORT copies = read_data_word(data, 0);
      if (copies < 1) return DL_ERR_PARAM;
      if (before_output) context.copies = copies;
      break;
    }
    case DL_CTRL_COLLATE: {
      if (data == nullptr) return DL_ERR_PARAM;
      const SHORT value = read_data_word(data, 0);
      const SHORT selector = read_data_word(data, 1);
      if (!before_output) break;
      if (selector == 0) {
        context.collation_count = value;
      } else if (selector == 1 && value != 0) {
        context.page.page_options |= kSortModeOneBit;
      } else if (selector == 2 && value != 0) {
        context.page.page_options |= kSortModeTwoBit;
      }
      break;
    }
    case DL_CTRL_ORIENTATION: {
      if (data == nullptr) return DL_ERR_PARAM;
      const SHORT orientation = read_data_word(data, 0);
      if (orientation < 0 || orientation > static_cast<SHORT>(kHighestOrientation)) return DL_ERR_PARAM;
      context.orientation = static_cast<WORD>(orientation);
      break;
    }
    case DL_CTRL_PAGEBYTES:
      // The caller gives as many bytes as the page already carries.
      if (data != nullptr && context.page.attributes != nullptr && context.page.attribute_count > 0) {
        std::memcpy(context.page.attributes, data, static_cast<size_t>(context.page.attribute_count));
      }
      break;
    default:
      // The spool's replay codes and unknown codes mean nothing to a printer-stream context.
      break;
  }
  return context.instance.sStatus;
}

SHORT context_font_flush(PrinterContext& context) {
  if (page_holds_text(context)) {
    context.font_flush_pending = 1;
    return DL_OK;
  }
  return font_store_flush(context.fonts);
}

SHORT context_drawing_status(const PrinterContext& context) {
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  if (context.job_open == 0 || context.band_table_present == 0) return DL_ERR_PARAM;
  return DL_OK;
}

}  // namespace pdl
