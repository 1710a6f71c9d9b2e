// A print job swept over its faults: printed once without faults, then once for each
// allocation, file open or read it makes, with that one call failing. Each run must either fail
// at EndDoc with an error, the spooler's job left incomplete, or print exactly what the run
// without faults printed.
#pragma once

#include "qumoc/decoder.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

inline constexpr winplat::testing::Fault kSweptFaults[] = {
    winplat::testing::Fault::GlobalAlloc, winplat::testing::Fault::CreateFile, winplat::testing::Fault::ReadFile};

inline const char* fault_name(winplat::testing::Fault kind) {
  switch (kind) {
    case winplat::testing::Fault::GlobalAlloc:
      return "GlobalAlloc";
    case winplat::testing::Fault::CreateFile:
      return "CreateFile";
    default:
      return "ReadFile";
  }
}

struct SweptJob {
  std::u16string_view printer;
  std::vector<BYTE> record;  // the application's DEVMODE
  int pages = 1;
  LPCWSTR document = u"Swept";
};

struct SweptRun {
  DWORD job = 0;
  bool call_failed = false;
  bool end_doc_ok = false;
  DWORD end_doc_error = 0;
  // Calls of each swept kind the job made, from StartDocW on.
  unsigned calls[std::size(kSweptFaults)] = {};
};

// The job: each page with a square. arm() runs just before StartDocW; an application that sees a
// call fail stops drawing and ends the document.
inline SweptRun print_swept_job(const SweptJob& swept, const std::function<void()>& arm) {
  SweptRun out;
  winplat::testing::clear_faults();
  const std::u16string printer(swept.printer);
  HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(swept.record.data()));
  EXPECT_NE(dc, nullptr) << GetLastError();
  if (dc == nullptr) {
    return out;
  }
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  arm();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = swept.document;
  const int job = StartDocW(dc, &doc);
  bool ok = job > 0;
  out.job = ok ? static_cast<DWORD>(job) : 0;
  for (int page = 1; ok && page <= swept.pages; ++page) {
    ok = StartPage(dc) > 0;
    ok = ok && Rectangle(dc, 200 * page, 200, 200 * page + 101, 301) != FALSE;
    ok = EndPage(dc) > 0 && ok;
  }
  if (out.job != 0) {
    SetLastError(ERROR_SUCCESS);
    out.end_doc_ok = EndDoc(dc) > 0;
    out.end_doc_error = GetLastError();
  }
  out.call_failed = !ok;
  for (std::size_t k = 0; k < std::size(kSweptFaults); ++k) {
    out.calls[k] = winplat::testing::call_count(kSweptFaults[k]);
  }
  winplat::testing::clear_faults();
  EXPECT_TRUE(DeleteDC(dc));
  return out;
}

// What each copy prints: its commands after the job header, each with its operands and data.
using PrintedCopies = std::vector<std::vector<std::string>>;

inline PrintedCopies copies_of(const qumoc::Stream& stream) {
  PrintedCopies out;
  for (const qumoc::Copy& copy : stream.copies) {
    std::vector<std::string>& lines = out.emplace_back();
    for (const qumoc::Command& c : copy.commands) {
      if (c.name == "job header") {
        continue;
      }
      std::string line(c.name);
      for (const qumoc::Field& field : c.fields) line += " " + std::to_string(field.value);
      for (const std::uint8_t byte : c.data) line += " " + std::to_string(byte);
      lines.push_back(std::move(line));
    }
    if (!copy.closed) {
      lines.push_back("(not closed)");
    }
  }
  return out;
}

// Runs the job with each call of kind failing in turn, over every such call the run without
// faults (`clean`, whose stream is `whole`) made. describe(copies) says what a run that printed
// otherwise put on its sheets. The number of runs that failed with the failed call's own error.
inline unsigned sweep_job_faults(const winplat::testing::MachineRoot& root, const SweptJob& swept,
                                 std::size_t kind_index, const SweptRun& clean, const PrintedCopies& whole,
                                 const std::function<std::string(const PrintedCopies&)>& describe) {
  using winplat::testing::Fault;
  const Fault kind = kSweptFaults[kind_index];
  const unsigned calls = clean.calls[kind_index];
  unsigned failed_with_own_error = 0;
  for (unsigned n = 1; n <= calls && !::testing::Test::HasFailure(); ++n) {
    SCOPED_TRACE(::testing::Message() << fault_name(kind) << " call " << n << " of " << calls);
    const SweptRun out = print_swept_job(swept, [&] { winplat::testing::fail_nth_call(kind, n); });
    if (out.job == 0) {
      continue;
    }
    const bool complete = root.job_complete(swept.printer, out.job);
    if (!out.end_doc_ok) {
      // The failed call's own error (a copy the back end cannot read back says ERROR_WRITE_FAULT).
      const bool own = kind == Fault::GlobalAlloc
                           ? out.end_doc_error == ERROR_NOT_ENOUGH_MEMORY || out.end_doc_error == ERROR_OUTOFMEMORY
                           : out.end_doc_error == (kind == Fault::CreateFile ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
      EXPECT_TRUE(own || (kind != Fault::GlobalAlloc && out.end_doc_error == ERROR_WRITE_FAULT)) << out.end_doc_error;
      failed_with_own_error += own ? 1 : 0;
      EXPECT_FALSE(complete) << "a failed job reached the printer as a finished one";
      continue;
    }
    EXPECT_FALSE(out.call_failed) << "a call failed, yet EndDoc succeeded";
    EXPECT_TRUE(complete);
    const PrintedCopies copies = copies_of(qumoc::decode_stream(root.job_bytes(swept.printer, out.job)));
    if (copies != whole) {
      ADD_FAILURE() << "the job printed otherwise than without the fault: " << describe(copies);
    }
  }
  return failed_with_own_error;
}

}  // namespace e2e
