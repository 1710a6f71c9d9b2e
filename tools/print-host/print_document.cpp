#include "print_document.h"

#include "page_bands.h"
#include "qumoc/png_writer.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <algorithm>

#include <malloc.h>

namespace print_host {

namespace {

std::string call_failed(const char* call) {
  return std::string(call) + " failed with error " + std::to_string(GetLastError());
}

}  // namespace

std::vector<BYTE> a4_defaults(const winplat::testing::MachineRoot& root, const std::u16string& printer,
                              const std::u16string& engine_name) {
  constexpr SHORT kA4 = 9;
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return {};
  HMODULE engine = LoadLibraryW((root.driver_directory() + engine_name).c_str());
  std::vector<BYTE> record(sizeof(DRIVER_DEVMODE));
  const auto setdefault =
      engine != nullptr ? winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault")) : nullptr;
  const bool made =
      setdefault != nullptr && setdefault(reinterpret_cast<DRIVER_DEVMODE*>(record.data()), name.c_str(), handle) != 0;
  if (engine != nullptr) FreeLibrary(engine);
  ClosePrinter(handle);
  if (!made) return {};
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmFields |= DM_PAPERSIZE;
  dm.dmPaperSize = kA4;
  dm.dmpNupPaper = kA4;
  return record;
}

PrintedDocument print_document(const winplat::testing::MachineRoot& root, const std::u16string& printer,
                               const std::vector<BYTE>& devmode, int pages, const std::u16string& document_name) {
  PrintedDocument out;
  HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr,
                     devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (dc == nullptr) {
    out.failure = call_failed("CreateDCW");
    return out;
  }
  out.geometry = printer_geometry(dc);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = document_name.c_str();
  const int job = StartDocW(dc, &doc);
  if (job <= 0) out.failure = call_failed("StartDocW");
  winplat::testing::take_rung_log();
  for (int page = 1; out.failure.empty() && page <= pages; ++page) {
    if (StartPage(dc) <= 0) {
      out.failure = call_failed("StartPage");
      break;
    }
    draw_document_page(dc, page, out.geometry, out.log);
    if (EndPage(dc) <= 0) out.failure = call_failed("EndPage");
  }
  if (out.failure.empty()) {
    if (EndDoc(dc) <= 0) out.failure = call_failed("EndDoc");
  } else if (job > 0) {
    AbortDoc(dc);
  }
  if (!DeleteDC(dc) && out.failure.empty()) out.failure = call_failed("DeleteDC");
  if (out.failure.empty()) {
    out.job = static_cast<DWORD>(job);
    out.stream = root.job_bytes(printer, out.job);
  }
  return out;
}

int rotation_between(const PageGeometry& page, const qumoc::RenderedPage& printed) {
  const bool page_across = page.width > page.height;
  const bool sheet_across = printed.width > printed.height;
  return page_across == sheet_across ? 0 : 90;
}

namespace {

// A third of a point: two dots at 600 dpi, where one face's glyph edges fall a dot apart.
int text_reach(int dpi) { return std::max(1, dpi / 216); }

// The page's lines of text that printed, in drawing order.
std::vector<const CallResult*> text_lines_of(const CallLog& log, int page) {
  std::vector<const CallResult*> lines;
  for (const CallResult& call : log.calls()) {
    if (call.page == page && call.text && call.done) lines.push_back(&call);
  }
  return lines;
}

}  // namespace

std::vector<TextLineCheck> check_text_lines(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference,
                                            const CallLog& log, int page, int tolerance) {
  std::vector<TextLineCheck> lines;
  for (const CallResult* call : text_lines_of(log, page)) {
    const Excluded box{call->box.left, call->box.top, call->box.right, call->box.bottom};
    lines.push_back(TextLineCheck{call->figure, match_ink(printed, reference, box, text_reach(printed.dpi()), tolerance)});
  }
  return lines;
}

std::vector<PageCheck> check_pages(const PrintedDocument& printed, int dpi, int tolerance,
                                   const std::string& out_prefix) {
  std::vector<PageCheck> checks;
  // What printing freed goes back to the system before a page's raster is drawn beside it.
  malloc_trim(0);
  // Band by band, each sheet laid so that the page is whole, as the printer prints it.
  const qumoc::RenderOptions options;
  int page_number = 0;
  ReferenceBands reference_bands(printed.geometry, 1);
  // Each page is drawn a window at a time, as its bands are read: no page is held whole.
  qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& page, qumoc::PageWindows& windows) {
    const int number = ++page_number;
    PageCheck check;
    check.page = number;
    const PageGeometry& g = printed.geometry;
    const PageFrame frame{g.width, g.height, rotation_between(g, page)};
    std::vector<Excluded> excluded;
    for (const CallResult& call : printed.log.calls()) {
      if (call.page != number || call.done) continue;
      check.not_printed.push_back(call.figure);
      excluded.push_back(Excluded{call.box.left, call.box.top, call.box.right, call.box.bottom});
    }
    // The printed page and its reference, a band at a time: reduced for the comparison and
    // the pictures, with the lines of text at full resolution.
    const std::vector<const CallResult*> lines = text_lines_of(printed.log, number);
    std::vector<qumoc::DotBox> boxes;
    for (const CallResult* call : lines) boxes.push_back(qumoc::DotBox{call->box.left, call->box.top, call->box.right, call->box.bottom});
    // Each picture is written as soon as it is made, so that no more than one is held.
    const Reduce reduce = out_prefix.empty() ? Reduce::Darkest : Reduce::DarkestAndPicture;
    const auto digest = [&](const BandedPage& side, const char* name) {
      PageDigest d = digest_page(side, dpi, reduce, boxes);
      if (!out_prefix.empty()) {
        qumoc::write_png(out_prefix + name + std::to_string(number) + ".png", d.picture, dpi);
        d.picture.release();
      }
      return d;
    };
    const PageDigest as_drawn = digest(printed_bands(windows, page.width, page.height, page.dpi, frame), "page-");
    reference_bands.set_page(number);
    const PageDigest reference = digest(reference_bands.page(), "reference-");
    check.difference = compare_reduced(as_drawn.darkest, reference.darkest, g.width, g.height, page.dpi, tolerance,
                                       excluded);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const qumoc::PageRaster& a = as_drawn.boxes[i];
      check.text_lines.push_back(TextLineCheck{
          lines[i]->figure, match_ink(a, reference.boxes[i], Excluded{0, 0, a.width() - 1, a.height() - 1},
                                      text_reach(page.dpi), tolerance)});
    }
    checks.push_back(std::move(check));
  });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(printed.stream);
  decoder.finish();
  return checks;
}

}  // namespace print_host
