// qumoc-sample-job OUTPUT_FILE: prints a two-page job through the back end the way the
// graphics driver does. pdlgen is installed into the printer-driver directory of a fresh
// machine root, loaded through the platform loader and enabled with EnableModule; the job
// runs through the table of Dl* operations into a printer of that root, and the bytes the
// spooler received are written to OUTPUT_FILE.
#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include "tool_io.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "qumoc-sample-job";
constexpr char16_t kPrinterName[] = u"QUMO-C Sample Printer";

constexpr const char* kUsage =
    "usage: qumoc-sample-job OUTPUT_FILE\n"
    "Prints a two-page job straight through the back end's table of operations, as the\n"
    "graphics driver drives it, and writes the bytes the spooler received to OUTPUT_FILE.\n"
    "  -h, --help  show this text\n"
    "Exit status: 0 printed, 1 the job failed, 2 usage errors and an output file that cannot\n"
    "be written.\n";
constexpr DWORD kGraphicsDriverVersion = 0x05000101;

// Fails the job with a message; main turns it into the exit status.
struct JobFailure {
  std::string message;
};

// The back end as loaded from the root: the module and its table.
class BackEnd {
 public:
  explicit BackEnd(winplat::testing::MachineRoot& root) {
    const std::filesystem::path built = winplat::testing::built_library_directory() / "libpdlgen.so";
    if (!std::filesystem::exists(built)) throw JobFailure{"the back end is not built: " + built.string()};
    root.install_driver_file(u"pdlgen.dll", built);
    module_ = LoadLibraryW((root.driver_directory() + u"pdlgen.dll").c_str());
    if (module_ == nullptr) throw JobFailure{"LoadLibraryW(pdlgen.dll) failed with " + std::to_string(GetLastError())};
    const auto enable = winplat::proc_cast<PFN_EnableModule>(GetProcAddress(module_, "EnableModule"));
    disable_ = winplat::proc_cast<PFN_DisableModule>(GetProcAddress(module_, "DisableModule"));
    DWORD count = 0;
    if (enable == nullptr || disable_ == nullptr || !enable(kGraphicsDriverVersion, &count, &table_) ||
        count != DL_SLOT_COUNT) {
      FreeLibrary(module_);
      throw JobFailure{"pdlgen.dll does not enable as a back end of 30 operations"};
    }
  }
  ~BackEnd() {
    disable_();
    FreeLibrary(module_);
  }
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;

  template <typename Function>
  Function slot(int index) const {
    return winplat::proc_cast<Function>(table_[index]);
  }

 private:
  HMODULE module_ = nullptr;
  PFN_DisableModule disable_ = nullptr;
  const FARPROC* table_ = nullptr;
};

// Drives one document through the table, as the graphics driver's job and page control
// does, and stops at the first failure the back end reports.
class Document {
 public:
  Document(const BackEnd& back_end, HANDLE printer, DWORD job) : back_end_(back_end) {
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets_, printer, job, nullptr, nullptr};
    instance_ = back_end_.slot<PFN_DlInitialize>(DL_SLOT_INITIALIZE)(&init);
    if (instance_ == nullptr) throw JobFailure{"DlInitialize failed"};
  }
  ~Document() {
    if (instance_ != nullptr) back_end_.slot<PFN_DlTerminate>(DL_SLOT_TERMINATE)(instance_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void check(LONG status, const char* step) const {
    if (status != DL_OK) throw JobFailure{std::string(step) + " failed with back-end status " + std::to_string(status)};
  }

  // A drawing operation this build of the back end may not serve yet: it answers 1 and
  // keeps no failure, and the page goes on without the object.
  void draw(LONG status, const char* operation) {
    const LONG stored = back_end_.slot<PFN_DlGetInfo>(DL_SLOT_GETINFO)(instance_, 2, 0);
    if (status == DL_ERR_PARAM && stored == DL_OK) {
      if (skipped_.insert(operation).second) {
        std::fprintf(stderr, "%s: %s is not available in this build; pages go without it\n", kProgram, operation);
      }
      return;
    }
    check(status, operation);
  }

  DLINSTANCE* instance() const { return instance_; }
  const BackEnd& back_end() const { return back_end_; }

 private:
  const BackEnd& back_end_;
  DWORD budgets_[5] = {0x100000, 0x80000, 0x40000, 0x200000, 0};  // printer memory of a 16 MB model
  DLINSTANCE* instance_ = nullptr;
  std::set<std::string> skipped_;
};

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

// Page 1, portrait: a filled band across the top, an outlined triangle and a framed box.
void draw_first_page(Document& document) {
  const BackEnd& back_end = document.back_end();
  DLINSTANCE* instance = document.instance();
  const DLATTRIB copy{13, 0, 0, 0x0000C0FF, 0x00FFFFFF, 0, 0};
  const DLBRUSH orange{0, 0, 0, 0, 0x0000C0FF, 0x00FFFFFF, 0, 0, nullptr};
  const DLPEN blue{0, 2, 1, 8, 0, 0, 10 * 256, 0xFFFFFFFF, 0x00800000};
  const DLRECT band{400, 600, 4400, 1400};
  document.draw(back_end.slot<PFN_DlFillRect>(DL_SLOT_FILLRECT)(instance, &band, &orange, &copy, nullptr),
                "DlFillRect");
  const DLPOINT triangle[] = {{600, 2000}, {1200, 2900}, {200, 2900}};
  document.draw(back_end.slot<PFN_DlPolygon>(DL_SLOT_POLYGON)(instance, 3, triangle, &blue, nullptr, &copy, nullptr, 0),
                "DlPolygon");
  const DLRECT frame{2400, 2000, 4400, 4000};
  document.draw(back_end.slot<PFN_DlRectangle>(DL_SLOT_RECTANGLE)(instance, &frame, &blue, nullptr, &copy, nullptr),
                "DlRectangle");
}

// Page 2, landscape: a clipped line across the page.
void draw_second_page(Document& document) {
  const BackEnd& back_end = document.back_end();
  DLINSTANCE* instance = document.instance();
  const DLATTRIB copy{13, 0, 0, 0, 0x00FFFFFF, 0, 0};
  const DLPEN thin{0, 0, 0, 2, 0, 0, 256, 0xF0F0F0F0, 0};
  const DLRECT area{100, 100, 6700, 4600};
  const auto clip_path = back_end.slot<PFN_DlClipPath>(DL_SLOT_CLIPPATH);
  const HDLCLIP clip = clip_path(instance, 1, 2, reinterpret_cast<const DLPOINT*>(&area), nullptr);
  const DLPOINT line[] = {{0, 0}, {3400, 4700}, {6815, 0}};
  document.draw(back_end.slot<PFN_DlPolyline>(DL_SLOT_POLYLINE)(instance, 3, line, &thin, &copy, clip), "DlPolyline");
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
  draw_first_page(document);
  document.check(back_end.slot<PFN_DlPageEnd>(DL_SLOT_PAGEEND)(instance, &no_attributes), "DlPageEnd");

  const DLPAGEINFO second = a4_page(90, 2);
  document.check(back_end.slot<PFN_DlPageStart>(DL_SLOT_PAGESTART)(instance, &second), "DlPageStart");
  draw_second_page(document);
  document.check(back_end.slot<PFN_DlPageEnd>(DL_SLOT_PAGEEND)(instance, &no_attributes), "DlPageEnd");

  document.check(back_end.slot<PFN_DlJobEnd>(DL_SLOT_JOBEND)(instance, &no_attributes), "DlJobEnd");
}

std::vector<BYTE> run_job() {
  winplat::testing::MachineRoot root;
  root.add_printer(kPrinterName);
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
