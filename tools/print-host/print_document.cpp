#include "print_document.h"

#include "qumoc/png_writer.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <algorithm>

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

std::vector<TextLineCheck> check_text_lines(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference,
                                            const CallLog& log, int page, int tolerance) {
  // A third of a point: two dots at 600 dpi, where one face's glyph edges fall a dot apart.
  const int reach = std::max(1, printed.dpi() / 216);
  std::vector<TextLineCheck> lines;
  for (const CallResult& call : log.calls()) {
    if (call.page != page || !call.text || !call.done) continue;
    const Excluded box{call.box.left, call.box.top, call.box.right, call.box.bottom};
    lines.push_back(TextLineCheck{call.figure, match_ink(printed, reference, box, reach, tolerance)});
  }
  return lines;
}

std::vector<PageCheck> check_pages(const PrintedDocument& printed, int dpi, int tolerance,
                                   const std::string& out_prefix) {
  std::vector<PageCheck> checks;
  // Band by band, each sheet laid so that the page is whole, as the printer prints it.
  const qumoc::RenderOptions options;
  int page_number = 0;
  qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& page, const qumoc::PageRaster& raster) {
    const int number = ++page_number;
    PageCheck check;
    check.page = number;
    const PageGeometry& g = printed.geometry;
    const PageFrame frame{g.width, g.height, rotation_between(g, page)};
    const qumoc::PageRaster as_drawn = application_page(raster, frame);
    CallLog reference_log;
    ReferenceSurface surface(g.width, g.height);
    if (surface.ok()) draw_document_page(surface.dc(), number, g, reference_log);
    const qumoc::PageRaster reference = surface.raster(g.dpi);
    std::vector<Excluded> excluded;
    for (const CallResult& call : printed.log.calls()) {
      if (call.page != number || call.done) continue;
      check.not_printed.push_back(call.figure);
      excluded.push_back(Excluded{call.box.left, call.box.top, call.box.right, call.box.bottom});
    }
    check.difference = compare_pages(as_drawn, reference, dpi, tolerance, excluded);
    check.text_lines = check_text_lines(as_drawn, reference, printed.log, number, tolerance);
    if (!out_prefix.empty()) {
      qumoc::write_png(out_prefix + "page-" + std::to_string(number) + ".png", as_drawn, dpi);
      qumoc::write_png(out_prefix + "reference-" + std::to_string(number) + ".png", reference, dpi);
    }
    checks.push_back(std::move(check));
  });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(printed.stream);
  decoder.finish();
  return checks;
}

}  // namespace print_host
