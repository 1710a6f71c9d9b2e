// What the fuzz targets that drive a printer share: the machine root that lives as long as
// the run, the model A graphics driver loaded and enabled the way the engine does it, the
// document around a target's calls, and the check that global memory came back.
#pragma once

#include <winplat/ddi.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>
#include <winplat/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzz_support {

constexpr const char16_t* kPrinterName = u"Fuzz Printer";

// A run's input read from the front; past its end every byte reads 0.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  BYTE byte() { return at_ < size_ ? data_[at_++] : 0; }
  WORD word() { return static_cast<WORD>(byte() | byte() << 8); }  // low byte first
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Ends the run as a crash, so that libFuzzer keeps the input, when the condition fails.
void check(bool condition);

// A machine root with kPrinterName on the test driver and, when given, the OS folder `folder`
// made; built on the first call and kept for the run (its folder goes at exit).
winplat::testing::MachineRoot& printer_machine(const char16_t* folder = nullptr);

// A machine root with the model A driver installed for kPrinterName; built on the first call
// and kept for the run. The driver's libraries stay mapped, since they carry the fuzzer's
// coverage counters.
winplat::testing::MachineRoot& driver_machine();

// The model A graphics driver enabled on one PDEV for kPrinterName, with the printer open.
struct DriverSession {
  winplat::testing::MachineRoot& root;
  std::unique_ptr<winplat::testing::DdiHost> host;
  HANDLE printer = nullptr;
  DHPDEV pdev = nullptr;
  SURFOBJ surface{};
  GDIINFO gdi{};
  DEVINFO info{};
  HSURF patterns[HS_DDI_MAX] = {};

  DriverSession();
  // Completes the PDEV with an engine device, as a printer DC does, and marks the surface a
  // device surface: the hooks' temporaries then carry the device palette and reach the
  // engine's composition.
  void complete_with_engine_device();
  // A spooler document with the driver's document and first page started; answers the job.
  DWORD begin_document();
  // Sends the page, ends the driver's and the spooler's document and drops the job's bytes,
  // which keeps a long run's disk use flat.
  void end_document(DWORD job);
};

// The session of the run, made on the first call.
DriverSession& driver_session();

// Checks that global memory is back at `before`, but for whole pools the driver heap added.
// The heap adds a pool when none has room for a request and keeps every pool until the driver
// is disabled, so the first document that needs a larger block than any pool has free leaves
// one behind for later documents. A run may add only a few: a heap that keeps growing is
// losing blocks.
void check_memory_back(const winplat::testing::GlobalMemoryCounts& before);

// The clip of one hook call read from the input: none, or one to three rectangles on the page,
// each 1 + `scale` x a byte dots on a side. Made for this call only (the caller deletes it): a
// clip identity promises the same region every time. `Input` reads byte() and coordinate().
template <typename Input>
CLIPOBJ* clip_of(Input& in, LONG scale) {
  const BYTE kind = in.byte() % 4;
  if (kind == 0) return nullptr;
  RECTL rects[3];
  for (RECTL& r : rects) {
    r.left = in.coordinate() % 2000;
    r.top = in.coordinate() % 2000;
    r.right = r.left + 1 + in.byte() * scale;
    r.bottom = r.top + 1 + in.byte() * scale;
  }
  return winplat::testing::clip_for_rects(rects, kind, nullptr, 0);
}

// A spooler document on kPrinterName, opened for a back end that writes the job itself.
struct PrinterJob {
  HANDLE printer = nullptr;
  DWORD job = 0;
};
PrinterJob start_printer_job();
// Ends the document, closes the printer and answers the job's bytes, its file removed.
std::vector<BYTE> finish_printer_job(const winplat::testing::MachineRoot& root, const PrinterJob& job);

}  // namespace fuzz_support
