// qumoc-sample-job OUTPUT_FILE: prints a two-page job through the back end the way the
// graphics driver does. Model A's driver set is installed into a fresh machine root and the
// printer added through AddPrinterDriverW and AddPrinterW, with the user interface's own
// installation; pdlgen is loaded from the printer-driver directory through the platform loader
// and enabled with EnableModule; the job runs through the table of Dl* operations into that
// printer, and the bytes the spooler received are written to OUTPUT_FILE. The first page
// (first_page.cpp) is a sample of everything the back end draws; the second, landscape, a
// clipped line.
#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include "back_end.h"
#include "first_page.h"
#include "tool_io.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using sample_job::BackEnd;
using sample_job::Document;
using sample_job::JobFailure;

constexpr const char* kProgram = "qumoc-sample-job";
constexpr char16_t kPrinterName[] = u"QUMO-C Sample Printer";

constexpr const char* kUsage =
    "usage: qumoc-sample-job OUTPUT_FILE\n"
    "Prints a two-page job straight through the back end's table of operations, as the\n"
    "graphics driver drives it, and writes the bytes the spooler received to OUTPUT_FILE.\n"
    "  -h, --help  show this text\n"
    "Exit status: 0 printed, 1 the job failed, 2 usage errors and an output file that cannot\n"
    "be written.\n";

DLPAGEINFO a4_page(SHORT rotation, WORD layout) {
  DLPAGEINFO page{};
  page.sPageWidth = rotation == 90 ? 6816 : 4760;
  page.sPageHeight = rotation == 90 ? 4760 : 6816;
  page.sPaperWidth = rotation == 90 ? 7016 : 4960;
  page.sPaperHeight = rotation == 90 ? 4960 : 7016;
  page.sBandHeight = 1024;
  page.sRotation = rotation;
  page.wLayoutFlags = layout;
  page.wPaperId = 9;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sColor = 2;
  page.sBitsPerPixel = 8;
  page.sSourceId = 7;
  return page;
}

// Page 2, landscape: a line across the page, clipped to a frame inside it.
void draw_second_page(const Document& document) {
  DLINSTANCE* instance = document.instance();
  const DLATTRIB copy{13, 0, 0, 0, 0x00FFFFFF, 0, 0};
  const DLPEN thin{0, 0, 0, 2, 0, 0, 256, 0xF0F0F0F0, 0};
  const DLRECT area{100, 100, 6700, 4600};
  const HDLCLIP clip =
      document.op<PFN_DlClipPath>(DL_SLOT_CLIPPATH)(instance, 1, 2, reinterpret_cast<const DLPOINT*>(&area), nullptr);
  if (clip == nullptr) throw JobFailure{"DlClipPath failed"};
  const DLPOINT line[] = {{0, 0}, {3400, 4700}, {6815, 0}};
  document.check(document.op<PFN_DlPolyline>(DL_SLOT_POLYLINE)(instance, 3, line, &thin, &copy, clip), "DlPolyline");
}

void run_document(const BackEnd& back_end, HANDLE printer, DWORD job) {
  Document document(back_end, printer, job);
  DLINSTANCE* instance = document.instance();
  static constexpr BYTE kJobAttributes[] = {'C', 0x01, 'N', 0x04};
  const DLJOBINFO job_info{0x0001, 0x0000, 0x00, 0, 0, 1, "Sample job", 0, sizeof kJobAttributes, 0, kJobAttributes};
  document.check(back_end.slot<PFN_DlJobStart>(DL_SLOT_JOBSTART)(instance, &job_info), "DlJobStart");

  const DLATTRBYTES no_attributes{0, 0, nullptr};
  const DLPAGEINFO first = a4_page(0, 1);
  document.check(back_end.slot<PFN_DlPageStart>(DL_SLOT_PAGESTART)(instance, &first), "DlPageStart");
  sample_job::draw_first_page(document);
  document.check(back_end.slot<PFN_DlPageEnd>(DL_SLOT_PAGEEND)(instance, &no_attributes), "DlPageEnd");

  const DLPAGEINFO second = a4_page(90, 2);
  document.check(back_end.slot<PFN_DlPageStart>(DL_SLOT_PAGESTART)(instance, &second), "DlPageStart");
  draw_second_page(document);
  document.check(back_end.slot<PFN_DlPageEnd>(DL_SLOT_PAGEEND)(instance, &no_attributes), "DlPageEnd");

  document.check(back_end.slot<PFN_DlJobEnd>(DL_SLOT_JOBEND)(instance, &no_attributes), "DlJobEnd");
}

std::vector<BYTE> run_job() {
  winplat::testing::MachineRoot root;
  root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kPrinterName);
  const BackEnd back_end(root);

  std::u16string printer_name = kPrinterName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printer_name.data(), &printer, nullptr)) throw JobFailure{"OpenPrinterW failed"};
  std::u16string document = u"Sample job";
  DOC_INFO_1W doc_info{document.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc_info));
  if (job == 0) {
    ClosePrinter(printer);
    throw JobFailure{"StartDocPrinterW failed"};
  }
  try {
    run_document(back_end, printer, job);
  } catch (const JobFailure&) {
    EndDocPrinter(printer);
    ClosePrinter(printer);
    throw;
  }
  EndDocPrinter(printer);
  ClosePrinter(printer);
  return root.job_bytes(kPrinterName, job);
}

int usage_error(const char* message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message, kProgram);
  return tool_io::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (const std::string_view arg : args) {
    if (tool_io::is_help(arg)) {
      tool_io::Output out(kProgram);
      out.write(kUsage);
      return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
    }
  }
  for (const std::string_view arg : args) {
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string message = "unknown option '" + std::string(arg) + "'";
      return usage_error(message.c_str());
    }
  }
  if (args.size() != 1) return usage_error(args.empty() ? "no output file given" : "more than one output file given");
  try {
    const std::vector<BYTE> bytes = run_job();
    return tool_io::write_file(kProgram, argv[1], bytes) ? tool_io::kExitDone : tool_io::kExitUsage;
  } catch (const JobFailure& failure) {
    std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
  }
  return tool_io::kExitFailed;
}
