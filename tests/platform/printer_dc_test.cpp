// Printer DCs against the fake graphics driver in its printing mode: a job from CreateDCW to
// DeleteDC with the driver's calls in order, the device capabilities from its GDIINFO, the spooler
// job holding what the driver wrote, aborts, ResetDCW, escapes, the sharing of one driver between
// DCs, and the lock that serialises entries into it. DocumentPropertiesW, which gives a DC its
// default DEVMODE, is tested here too.
#include "platform/printer_dc_test_support.h"

#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/control.h>
#include <winplat/testing/engine.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using platform_test::sentinel_error;

constexpr const char16_t* printer_name = u"Quelm Office";

// A public-only DEVMODE of 220 bytes whose dmPrintQuality the fake turns into its resolution.
std::vector<BYTE> devmode_with_quality(SHORT quality) {
  std::vector<BYTE> devmode(220, 0);
  devmode[68] = 220;  // dmSize
  devmode[90] = static_cast<BYTE>(quality & 0xFF);
  devmode[91] = static_cast<BYTE>((quality >> 8) & 0xFF);
  return devmode;
}

const DEVMODEW* as_devmode(const std::vector<BYTE>& bytes) { return reinterpret_cast<const DEVMODEW*>(bytes.data()); }

std::vector<std::string> take_driver_calls() {
  std::vector<std::string> calls;
  for (std::string line : winplat::testing::debug_output()) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    calls.push_back(line);
  }
  winplat::testing::clear_debug_output();
  return calls;
}

std::string text_of(const std::vector<BYTE>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class PrinterDcTest : public printer_dc_support::FakePrinterTest {
 protected:
  void SetUp() override {
    FakePrinterTest::SetUp();
    take_driver_calls();
  }

  HDC create_dc(const std::vector<BYTE>* devmode = nullptr) {
    return CreateDCW(u"WINSPOOL", printer_name, nullptr, devmode != nullptr ? as_devmode(*devmode) : nullptr);
  }

  bool driver_loaded() const {
    return GetModuleHandleW((root_.driver_directory() + u"gfxdrv_a.dll").c_str()) != nullptr;
  }

  static ::testing::AssertionResult engine_is_empty() {
    const auto counts = winplat::testing::engine_object_counts();
    if (counts.palettes == 0 && counts.surfaces == 0 && counts.devices == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << counts.palettes << " palettes, " << counts.surfaces << " surfaces, "
                                         << counts.devices << " devices still alive";
  }

  static void fail_hook(const char* hook) { ::setenv(fake_driver::fail_variable, hook, 1); }
};

// ---- A whole job ---------------------------------------------------------------------------

TEST_F(PrinterDcTest, AJobRunsThroughTheDriverInOrderAndLandsInTheSpooler) {
  const auto devmode = devmode_with_quality(300);
  HDC dc = create_dc(&devmode);
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW info{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &info);
  ASSERT_GT(job, 0);
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  const std::string id = std::to_string(job);
  EXPECT_EQ(take_driver_calls(),
            (std::vector<std::string>{
                "DrvQueryDriverInfo 1 4", "DrvEnableDriver 0x30100 16",
                "DrvEnablePDEV " + std::to_string(sizeof(GDIINFO)) + " " + std::to_string(sizeof(DEVINFO)),
                "devmode 220 dpi 300", "DrvCompletePDEV", "DrvEnableSurface", "DrvStartDoc Report " + id,
                "DrvStartPage", "DrvSendPage", "DrvStartPage", "DrvSendPage", "DrvEndDoc 0", "DrvDisableSurface",
                "DrvDisablePDEV"}));
  const auto jobs = root_.job_ids(printer_name);
  ASSERT_EQ(jobs, (std::vector<DWORD>{static_cast<DWORD>(job)}));
  EXPECT_TRUE(root_.job_complete(printer_name, jobs[0]));
  EXPECT_EQ(text_of(root_.job_bytes(printer_name, jobs[0])),
            "start Report " + id + "\npage\nsend\npage\nsend\nend 0\n");
  EXPECT_TRUE(engine_is_empty());
  // The driver stays enabled for the process's next job, and goes with the process.
  EXPECT_TRUE(driver_loaded());
  winplat::testing::release_idle_printer_drivers();
  EXPECT_EQ(take_driver_calls(), std::vector<std::string>{"DrvDisableDriver"});
  EXPECT_FALSE(driver_loaded());
}

// The printer DC's calls clear the last error before they hand a step to the driver, to learn why
// a step fails; a call that succeeds leaves the caller's error as it was (a driver that prints
// reads the error after its own steps and must not see one its caller left, nor a success code
// the engine put there).
TEST_F(PrinterDcTest, SuccessfulCallsLeaveTheCallersLastErrorAsItWas) {
  const auto devmode = devmode_with_quality(300);
  HDC dc = nullptr;
  DOCINFOW info{sizeof(DOCINFOW), u"Report", nullptr, nullptr, 0};
  const HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  struct Step {
    const char* call;
    std::function<bool()> run;
  };
  const Step steps[] = {
      {"CreateDCW", [&] { return (dc = create_dc(&devmode)) != nullptr; }},
      {"GetDeviceCaps", [&] { return GetDeviceCaps(dc, HORZRES) > 0; }},
      {"StartDocW", [&] { return StartDocW(dc, &info) > 0; }},
      {"StartPage", [&] { return StartPage(dc) > 0; }},
      {"Rectangle", [&] { return Rectangle(dc, 100, 100, 400, 300) != FALSE; }},
      {"FillRect", [&] {
         const RECT r{500, 500, 700, 600};
         return FillRect(dc, &r, brush) != 0;
       }},
      {"TextOutW", [&] { return TextOutW(dc, 100, 800, u"Report", 6) != FALSE; }},
      {"PatBlt", [&] { return PatBlt(dc, 100, 1000, 200, 100, BLACKNESS) != FALSE; }},
      {"EndPage", [&] { return EndPage(dc) > 0; }},
      {"EndDoc", [&] { return EndDoc(dc) > 0; }},
      {"DeleteDC", [&] { return DeleteDC(dc) != FALSE; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    SetLastError(sentinel_error);
    ASSERT_TRUE(step.run());
    EXPECT_EQ(GetLastError(), sentinel_error);
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

TEST_F(PrinterDcTest, DocumentAndPageCallsOutOfOrderFail) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Order", nullptr, nullptr, 0};
  struct Step {
    const char* name;
    int (*call)(HDC);
  };
  for (const Step& step :
       {Step{"StartPage", StartPage}, Step{"EndPage", EndPage}, Step{"EndDoc", EndDoc}, Step{"AbortDoc", AbortDoc}}) {
    SCOPED_TRACE(step.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(step.call(dc), SP_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  ASSERT_GT(StartDocW(dc, &info), 0);
  EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);  // one document at a time
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);  // not inside a page
  // EndDoc with a page open sends it first.
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_EQ(text_of(root_.job_bytes(printer_name)).substr(text_of(root_.job_bytes(printer_name)).find('\n') + 1),
            "page\nsend\nend 0\n");
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(StartPage(dc), SP_ERROR);  // a deleted DC is gone
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeleteDC(dc));
}

// ---- Device capabilities -------------------------------------------------------------------

TEST_F(PrinterDcTest, DeviceCapsComeFromTheDriversGdiInfo) {
  const auto devmode = devmode_with_quality(1200);
  HDC dc = create_dc(&devmode);
  ASSERT_NE(dc, nullptr);
  struct Case {
    int index;
    int expected;
  };
  // The fake's GDIINFO at 1,200 dpi: 8 x 11 inches printable, half an inch and an inch more on
  // paper, offset a quarter and a third of an inch.
  const Case cases[] = {
      {TECHNOLOGY, DT_RASPRINTER},
      {DRIVERVERSION, 0x500},
      {HORZSIZE, 200},
      {VERTSIZE, 287},
      {HORZRES, 9600},
      {VERTRES, 13200},
      {BITSPIXEL, 24},
      {PLANES, 1},
      {NUMCOLORS, 8},
      {LOGPIXELSX, 1200},
      {LOGPIXELSY, 1200},
      {ASPECTX, 1200},
      {ASPECTXY, 1696},
      {TEXTCAPS, 0x580F},
      {PHYSICALWIDTH, 10200},
      {PHYSICALHEIGHT, 14400},
      {PHYSICALOFFSETX, 300},
      {PHYSICALOFFSETY, 400},
      {SCALINGFACTORX, 0},
      {CLIPCAPS, CP_RECTANGLE},
      {COLORMGMTCAPS, 0},
      {12345, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetDeviceCaps(dc, c.index), c.expected);
  }
  const int raster = GetDeviceCaps(dc, RASTERCAPS);
  EXPECT_NE(raster & RC_BITBLT, 0);
  EXPECT_EQ(raster & RC_BANDING, 0);  // a device surface, not a band bitmap
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 0);
}

TEST_F(PrinterDcTest, ABandingSurfaceIsReportedAndItsPagesGoThroughTheBandLoop) {
  ::setenv(fake_driver::banding_variable, "1", 1);
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING, 0);
  DOCINFOW info{sizeof(DOCINFOW), u"Bands", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  // A driver that refuses to start the loop fails the page, and with it the document.
  ::setenv(fake_driver::fail_variable, "StartBanding", 1);
  ASSERT_GT(StartPage(dc), 0);
  SetLastError(sentinel_error);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  ::unsetenv(fake_driver::fail_variable);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_TRUE(root_.job_ids(printer_name).empty());
  EXPECT_TRUE(DeleteDC(dc));
  const auto calls = take_driver_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvStartBanding"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvSendPage"),
            0);  // never on a banded page: the driver sends it after its last band
  EXPECT_TRUE(engine_is_empty());
}

TEST_F(PrinterDcTest, WithoutADevmodeTheDcTakesThePrintersStoredOneElseTheDriversChoice) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_TRUE(DeleteDC(dc));
  auto calls = take_driver_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "devmode none"), calls.end());

  root_.set_printer_devmode(printer_name, devmode_with_quality(300));
  dc = create_dc();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  EXPECT_TRUE(DeleteDC(dc));
  calls = take_driver_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "devmode 220 dpi 300"), calls.end());
}

TEST_F(PrinterDcTest, AnInformationContextAnswersButCannotPrint) {
  HDC ic = CreateICW(nullptr, printer_name, nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 4800);
  const char input[] = "ab";
  char output[2] = {};
  EXPECT_EQ(ExtEscape(ic, fake_driver::echo_escape, 2, input, 2, output), 2);
  EXPECT_EQ(std::string(output, 2), "ba");
  DOCINFOW info{sizeof(DOCINFOW), u"No", nullptr, nullptr, 0};
  SetLastError(sentinel_error);
  EXPECT_EQ(StartDocW(ic, &info), SP_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteDC(ic));
  auto calls = take_driver_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvEnableSurface"), 0);
  EXPECT_TRUE(root_.job_ids(printer_name).empty());
  EXPECT_TRUE(engine_is_empty());
}

// GDI ignores a printer DC's driver name: the spooler's, the printer's own or none.
TEST_F(PrinterDcTest, AnyDriverNameButTheDisplaysReachesThePrinter) {
  for (const char16_t* driver : {static_cast<const char16_t*>(nullptr), u"winspool", printer_name, u"disp"}) {
    SCOPED_TRACE(driver != nullptr ? std::string(driver, driver + std::char_traits<char16_t>::length(driver)) : "none");
    const HDC dc = CreateDCW(driver, printer_name, nullptr, nullptr);
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc != nullptr) {
      EXPECT_TRUE(DeleteDC(dc));
    }
  }
}

// ---- Failures on the way in ----------------------------------------------------------------

TEST_F(PrinterDcTest, CreateDcFailuresUndoEverything) {
  struct Case {
    const char* name;
    const char16_t* driver;
    const char16_t* device;
    const char* failing_hook;
    DWORD error;
  };
  const Case cases[] = {
      {"unknown printer", nullptr, u"Nobody", nullptr, ERROR_INVALID_PRINTER_NAME},
      {"no printer", nullptr, nullptr, nullptr, ERROR_INVALID_PRINTER_NAME},
      {"PDEV refused", u"winspool", printer_name, "EnablePDEV", ERROR_INVALID_PARAMETER},
      {"surface refused", nullptr, printer_name, "EnableSurface", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failing_hook != nullptr) fail_hook(c.failing_hook);
    SetLastError(sentinel_error);
    EXPECT_EQ(CreateDCW(c.driver, c.device, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    ::unsetenv(fake_driver::fail_variable);
    EXPECT_TRUE(engine_is_empty());
    winplat::testing::release_idle_printer_drivers();
    EXPECT_FALSE(driver_loaded());
    const auto calls = take_driver_calls();
    // Whatever the driver enabled, it disabled again (the driver itself by the process's end).
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvEnableDriver 0x30100 16"),
              std::count(calls.begin(), calls.end(), "DrvDisableDriver"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvCompletePDEV"),
              std::count(calls.begin(), calls.end(), "DrvDisablePDEV"));
  }
}

TEST_F(PrinterDcTest, ADevmodeTooShortOrADriverInKernelModeIsRefused) {
  auto devmode = devmode_with_quality(300);
  devmode[68] = 40;
  SetLastError(sentinel_error);
  EXPECT_EQ(create_dc(&devmode), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A driver in kernel mode is a process's first load of it.
  winplat::testing::release_idle_printer_drivers();
  ::setenv(fake_driver::mode_variable, fake_driver::kernel_mode, 1);
  EXPECT_EQ(create_dc(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(driver_loaded());
  EXPECT_TRUE(engine_is_empty());
}

// ---- Failures and aborts in a job ----------------------------------------------------------

TEST_F(PrinterDcTest, ADriverThatRefusesTheDocumentLeavesNoJob) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  fail_hook("StartDoc");
  DOCINFOW info{sizeof(DOCINFOW), u"Refused", nullptr, nullptr, 0};
  EXPECT_EQ(StartDocW(dc, &info), SP_ERROR);
  EXPECT_TRUE(root_.job_ids(printer_name).empty());
  ::unsetenv(fake_driver::fail_variable);
  EXPECT_GT(StartDocW(dc, &info), 0);  // the DC can still start one
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_EQ(root_.job_ids(printer_name).size(), 1u);
  EXPECT_TRUE(DeleteDC(dc));
}

// A page the driver could not send, or its end of the document failing, fails EndDoc, and the
// document's job leaves the queue with what the driver wrote, as an aborted one does: no failed
// job stays behind, and the printer never takes it for a finished one. A page that could not
// start was never part of the document: the document still ends complete.
TEST_F(PrinterDcTest, FailingPageAndEndHooksReachTheApplication) {
  struct Case {
    const char* hook;
    bool complete;
  };
  for (const Case& c : {Case{"StartPage", true}, Case{"SendPage", false}, Case{"EndDoc", false}}) {
    SCOPED_TRACE(c.hook);
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"Pages", nullptr, nullptr, 0};
    const int job = StartDocW(dc, &info);
    ASSERT_GT(job, 0);
    fail_hook(c.hook);
    const int started = StartPage(dc);
    const int ended = started > 0 ? EndPage(dc) : SP_ERROR;
    SetLastError(ERROR_SUCCESS);
    const int finished = EndDoc(dc);
    const DWORD error = GetLastError();
    ::unsetenv(fake_driver::fail_variable);
    EXPECT_EQ(started > 0 && ended > 0 && finished > 0, false);
    EXPECT_EQ(finished > 0, c.complete);
    if (!c.complete) {
      EXPECT_NE(error, DWORD{ERROR_SUCCESS});
    }
    const auto jobs = root_.job_ids(printer_name);
    EXPECT_EQ(std::find(jobs.begin(), jobs.end(), static_cast<DWORD>(job)) != jobs.end(), c.complete);
    EXPECT_EQ(root_.job_complete(printer_name, static_cast<DWORD>(job)), c.complete);
    // The next document on the DC starts clean.
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(root_.job_complete(printer_name, root_.job_ids(printer_name).back()));
    EXPECT_TRUE(DeleteDC(dc));
  }
  EXPECT_TRUE(engine_is_empty());
}

TEST_F(PrinterDcTest, AbortDocAndDeleteDcWithADocumentOpenRemoveTheJob) {
  for (const bool by_delete : {false, true}) {
    SCOPED_TRACE(by_delete ? "DeleteDC" : "AbortDoc");
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"Gone", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    take_driver_calls();
    if (!by_delete) {
      EXPECT_GT(AbortDoc(dc), 0);
    }
    EXPECT_TRUE(DeleteDC(dc));
    const auto calls = take_driver_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "DrvEndDoc 1");  // ED_ABORTDOC
    EXPECT_TRUE(root_.job_ids(printer_name).empty());
  }
  EXPECT_TRUE(engine_is_empty());
}

// ---- ResetDCW ------------------------------------------------------------------------------

TEST_F(PrinterDcTest, ResetDcBetweenPagesMovesTheJobToANewPdev) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Reset", nullptr, nullptr, 0};
  const int job = StartDocW(dc, &info);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  take_driver_calls();

  const auto devmode = devmode_with_quality(1200);
  EXPECT_EQ(ResetDCW(dc, as_devmode(devmode)), dc);
  const std::string id = std::to_string(job);
  EXPECT_EQ(take_driver_calls(),
            (std::vector<std::string>{
                "DrvEnablePDEV " + std::to_string(sizeof(GDIINFO)) + " " + std::to_string(sizeof(DEVINFO)),
                "devmode 220 dpi 1200", "DrvCompletePDEV", "DrvEnableSurface", "DrvResetPDEV 600 -> 1200",
                "DrvDisableSurface", "DrvDisablePDEV", "DrvStartDoc Reset " + id}));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 1200);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_EQ(text_of(root_.job_bytes(printer_name)),
            "start Reset " + id + "\npage\nsend\nstart Reset " + id + "\npage\nsend\nend 0\n");
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(engine_is_empty());
}

TEST_F(PrinterDcTest, ARefusedResetLeavesTheDcOnItsOldPdev) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  const auto devmode = devmode_with_quality(300);
  fail_hook("ResetPDEV");
  EXPECT_EQ(ResetDCW(dc, as_devmode(devmode)), nullptr);
  ::unsetenv(fake_driver::fail_variable);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  const auto counts = winplat::testing::engine_object_counts();
  EXPECT_EQ(counts.devices, 1u);  // the new PDEV is gone again
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(engine_is_empty());
}

// ---- Escapes -------------------------------------------------------------------------------

TEST_F(PrinterDcTest, EscapesPassToTheDriverExceptThePageGeometry) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  const char input[] = "abc";
  char output[8] = {};
  EXPECT_EQ(ExtEscape(dc, fake_driver::echo_escape, 3, input, 3, output), 3);
  EXPECT_EQ(std::string(output, 3), "cba");
  EXPECT_EQ(ExtEscape(dc, fake_driver::echo_escape, 3, input, 2, output),
            0);  // the driver's answer
  EXPECT_EQ(Escape(dc, 0x7100, 0, nullptr, nullptr),
            0);  // unknown to the driver

  POINT point{};
  EXPECT_EQ(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &point), 1);
  EXPECT_EQ(point.x, 5100);
  EXPECT_EQ(point.y, 7200);
  EXPECT_EQ(ExtEscape(dc, GETPRINTINGOFFSET, 0, nullptr, sizeof point, reinterpret_cast<LPSTR>(&point)), 1);
  EXPECT_EQ(point.x, 150);
  EXPECT_EQ(point.y, 200);
  EXPECT_EQ(ExtEscape(dc, GETPRINTINGOFFSET, 0, nullptr, sizeof point - 1, reinterpret_cast<LPSTR>(&point)), -1);
  const WORD asked = GETPHYSPAGESIZE;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr), 1);

  SetLastError(sentinel_error);
  EXPECT_EQ(ExtEscape(dc, fake_driver::echo_escape, -1, input, 3, output), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ExtEscape(dc, fake_driver::echo_escape, 3, nullptr, 3, output), -1);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(ExtEscape(dc, fake_driver::echo_escape, 0, nullptr, 0, nullptr), -1);
}

// The old form names no output size: the engine supplies the room each escape it knows needs,
// and none where there is no output buffer or the escape is unknown to it.
TEST_F(PrinterDcTest, OldFormEscapesPassTheOutputRoomTheEscapeNeeds) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  take_driver_calls();
  char output[64] = {};
  const struct {
    int escape;
    bool with_output;
    const char* call;
  } cases[] = {
      {SETCOPYCOUNT, true, "DrvEscape 17 0 4"},     {GETTECHNOLOGY, true, "DrvEscape 20 0 64"},
      {GETDEVICEUNITS, true, "DrvEscape 42 0 16"},  {GETTECHNOLOGY, false, "DrvEscape 20 0 0"},
      {fake_driver::echo_escape, true, "DrvEscape 28673 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Escape(dc, c.escape, 0, nullptr, c.with_output ? output : nullptr);
    EXPECT_EQ(take_driver_calls(), std::vector<std::string>{c.call});
  }
  EXPECT_TRUE(DeleteDC(dc));
}

// ---- One driver, several DCs, and its lock -------------------------------------------------

// The DCs of a process share one enabled driver, which stays loaded after the last of them for the
// next one (jobs printed one after another load it once) and goes with the process.
TEST_F(PrinterDcTest, DcsShareOneEnabledDriverThatStaysForTheNextDc) {
  HDC first = create_dc();
  HDC second = create_dc();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_TRUE(driver_loaded());
  EXPECT_TRUE(DeleteDC(second));
  EXPECT_TRUE(driver_loaded());
  HDC third = create_dc();
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(DeleteDC(third));
  auto calls = take_driver_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvEnableDriver 0x30100 16"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvDisableDriver"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvEnablePDEV " + std::to_string(sizeof(GDIINFO)) + " " +
                                                     std::to_string(sizeof(DEVINFO))),
            3);

  winplat::testing::release_idle_printer_drivers();
  EXPECT_EQ(take_driver_calls(), std::vector<std::string>{"DrvDisableDriver"});
  EXPECT_FALSE(driver_loaded());
}

// A driver kept between DCs is not kept past a change of its files: the driver or its data file
// replaced (an upgrade) has the old driver disabled and freed before the next DC loads the new one,
// which the loader would otherwise hand out as the old one still loaded.
TEST_F(PrinterDcTest, AKeptDriverWhoseFilesWereReplacedIsLoadedAfresh) {
  struct Case {
    const char* name;
    std::function<void()> replace;
  };
  const Case cases[] = {
      {"driver replaced",
       [&] { root_.install_driver_file(u"gfxdrv_a.dll", winplat::testing::built_library_directory() / fake_driver::library_file); }},
      {"data file rewritten",
       [&] {
         platform_test::write_host_file(root_.host_path_of(root_.driver_directory() + u"qvsg717f.dat"),
                                        "device data, second edition");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDC dc = create_dc();
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    take_driver_calls();
    c.replace();
    dc = create_dc();
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    const auto calls = take_driver_calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"DrvDisableDriver", "DrvQueryDriverInfo 1 4", "DrvEnableDriver 0x30100 16"}));
    // Nothing changed since: the next DC takes the driver as it is.
    dc = create_dc();
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    const auto unchanged = take_driver_calls();
    EXPECT_EQ(std::count(unchanged.begin(), unchanged.end(), "DrvEnableDriver 0x30100 16"), 0);
  }
}

TEST_F(PrinterDcTest, AHookMayComeBackIntoTheEngineOnItsOwnThread) {
  HDC dc = create_dc();
  ASSERT_NE(dc, nullptr);
  ::setenv(fake_driver::reenter_variable, "1", 1);
  const char input[] = "xy";
  char output[2] = {};
  // DrvEscape creates and deletes a DC on the same driver while the engine holds its lock.
  EXPECT_EQ(ExtEscape(dc, fake_driver::echo_escape, 2, input, 2, output), 2);
  ::unsetenv(fake_driver::reenter_variable);
  EXPECT_EQ(std::string(output, 2), "yx");
  EXPECT_TRUE(driver_loaded());
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(engine_is_empty());
  winplat::testing::release_idle_printer_drivers();
  EXPECT_FALSE(driver_loaded());
}

TEST_F(PrinterDcTest, EntriesFromTwoThreadsIntoOneDriverAreSerialised) {
  HDC first = create_dc();
  HDC second = create_dc();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HMODULE module = GetModuleHandleW((root_.driver_directory() + u"gfxdrv_a.dll").c_str());
  ASSERT_NE(module, nullptr);
  const auto take_most = reinterpret_cast<int (*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, fake_driver::most_entries_export)));
  ASSERT_NE(take_most, nullptr);
  take_most();
  const auto hammer = [](HDC dc) {
    for (int i = 0; i < 100; ++i) {
      ExtEscape(dc, fake_driver::busy_escape, 0, nullptr, 0, nullptr);
      GetDeviceCaps(dc, HORZRES);
    }
  };
  std::thread one(hammer, first);
  std::thread two(hammer, second);
  one.join();
  two.join();
  EXPECT_EQ(take_most(), 1);
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_TRUE(DeleteDC(second));
}

// ---- DocumentPropertiesW -------------------------------------------------------------------

TEST_F(PrinterDcTest, DocumentPropertiesHandsOutTheStoredDevmode) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer_name), &printer, nullptr));
  SetLastError(sentinel_error);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  auto stored = devmode_with_quality(600);
  stored.resize(230, 0x5A);
  stored[70] = 10;  // dmDriverExtra
  root_.set_printer_devmode(printer_name, stored);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0), 230);
  std::vector<BYTE> output(240, 0xEE);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, reinterpret_cast<DEVMODEW*>(output.data()), nullptr,
                                DM_OUT_BUFFER),
            IDOK);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), output.begin()));
  EXPECT_EQ(output[230], 0xEE);  // nothing past the record
  // By name, without a handle.
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(printer_name), nullptr, nullptr, 0), 230);

  struct Case {
    const char* name;
    HANDLE printer;
    LPWSTR device;
    DEVMODEW* output;
    DWORD mode;
    DWORD error;
  };
  const Case cases[] = {
      {"no output", printer, nullptr, nullptr, DM_OUT_BUFFER, ERROR_INVALID_PARAMETER},
      {"merging needs the UI", printer, nullptr, reinterpret_cast<DEVMODEW*>(output.data()),
       DM_IN_BUFFER | DM_OUT_BUFFER, ERROR_NOT_SUPPORTED},
      {"prompting needs the UI", printer, nullptr, nullptr, DM_IN_PROMPT, ERROR_NOT_SUPPORTED},
      {"bad handle", reinterpret_cast<HANDLE>(0x1234), nullptr, nullptr, 0, ERROR_INVALID_HANDLE},
      {"unknown name", nullptr, const_cast<LPWSTR>(u"Nobody"), nullptr, 0, ERROR_INVALID_PRINTER_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(DocumentPropertiesW(nullptr, c.printer, c.device, c.output, nullptr, c.mode), -1);
    EXPECT_EQ(GetLastError(), c.error);
  }
  ClosePrinter(printer);
}

}  // namespace
