// qumoc-print-job [OPTION...] OUTPUT_FILE: prints as an application does. The model's driver
// is installed into a fresh machine root, a job of framed, numbered pages goes from CreateDCW
// to DeleteDC through the graphics driver, the constraint engine and the back end, and the
// bytes the spooler received are written to OUTPUT_FILE. The options set what an
// application sets in the DEVMODE it hands to CreateDCW; without them the printer's own
// settings hold and the job is the demo's.
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"
#include "tool_io.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;

// The tool's name, put before every message on standard error and handed to tool_io's output and
// file writers.
constexpr const char* kProgram = "qumoc-print-job";
// The same name is used to install the driver, to open the printer in default_record and
// set_user_code, to create the DC and to read the job's bytes back, so all of these reach one
// printer.
constexpr char16_t kPrinterName[] = u"Quelm Office";

// main writes this text whole when -h or --help comes before any "--"; the ranges and lengths it
// states are the bounds parse_arguments passes to number and wide_text.
constexpr const char* kUsage =
    "usage: qumoc-print-job [OPTION...] OUTPUT_FILE\n"
    "Prints a job as an application does: the model's driver is installed into a fresh machine\n"
    "root, the job goes from CreateDCW to DeleteDC through the graphics driver, the constraint\n"
    "engine and the back end, and the bytes the spooler received are written to OUTPUT_FILE.\n"
    "Each page carries a frame just inside its printable area and its number (\"Page 2 of 3\",\n"
    "in blue, at its foot), so that what a setting does shows in its pictures. Without\n"
    "options it prints the demo's job: three pages on model A with the printer's own settings.\n"
    "\n"
    "Options (OPTION VALUE or OPTION=VALUE):\n"
    "  --model A|B              the printer model (default A; model B prints one side only)\n"
    "  --pages N                pages in the job, 1 to 9999 (default 3)\n"
    "  --document NAME          the document name, 1 to 255 characters (default \"Quarterly\n"
    "                           report\"); the printer receives its first 32 bytes\n"
    "  --paper NAME|ID          a3 a4 a5 a6 b4 b5 b6 postcard folio tabloid legal letter\n"
    "                           statement executive, or a paper id of the models' list\n"
    "  --orientation portrait|landscape\n"
    "  --copies N               1 to 999\n"
    "  --collate on|off         collated copies: the whole job is sent once per copy\n"
    "  --duplex off|long-edge|short-edge\n"
    "                           two-sided printing, bound on the long or the short edge\n"
    "  --page-set all|odd|even  print only the odd or only the even pages\n"
    "  --colour colour|mono\n"
    "  --nup 1|2|4              pages on each sheet\n"
    "  --user-id TEXT           user ID for job accounting, 1 to 15 characters\n"
    "  --shapes on|off          draw a page of shapes on every page (lines, dashed and wide\n"
    "                           pens, hatched, pattern and solid fills, an XOR line, an\n"
    "                           elliptic clip); a figure the driver cannot print is named\n"
    "                           on standard error and the job goes on\n"
    "  --user-code TEXT         user code for job accounting, 1 to 15 characters (set in the\n"
    "                           printer's data, as the printer's settings page stores it)\n"
    "  -h, --help               show this text\n"
    "\n"
    "Settings not given keep the printer's defaults. The driver's constraint engine may still\n"
    "change a setting the paper or the model cannot print (two-sided printing on a postcard).\n"
    "The printer receives at most 8 bytes of the user ID and of the user code.\n"
    "Exit status: 0 printed, 1 the job failed (the failing call and its error are shown),\n"
    "2 usage errors and an output file that cannot be written.\n";

// What the command line asks for; an empty member keeps the printer's setting.
struct JobRequest {
  // With no options these defaults make the demo's job: model A, three pages, and every optional
  // member empty, so print_job passes no DEVMODE.
  DriverModel model = DriverModel::A;
  int pages = 3;
  std::u16string document = u"Quarterly report";
  // Each optional member stays empty unless its option was given, and changes_devmode tests
  // exactly these members to decide whether a record is built at all.
  std::optional<SHORT> paper;
  std::optional<SHORT> orientation;
  std::optional<SHORT> copies;
  std::optional<SHORT> collate;
  std::optional<SHORT> duplex;  // dmDuplex: 1 one-sided, 2 long edge, 3 short edge
  // "--page-set all" stores 0, which still counts as given in changes_devmode: a record is built,
  // but apply writes nothing for it.
  std::optional<BYTE> page_set;  // 0 all, else the dmpDuplex bit that drops the other pages
  std::optional<SHORT> colour;
  std::optional<int> nup;
  std::optional<std::u16string> user_id;
  std::optional<std::u16string> user_code;
  bool shapes = false;
  // Points at the argv string itself, so it ends in a zero and lives as long as main.
  const char* output = nullptr;

  // user_code is left out because it goes to printer data, not the record; model, pages, document
  // and shapes never touch the record either.
  bool changes_devmode() const {
    return paper || orientation || copies || collate || duplex || page_set || colour || nup || user_id;
  }
};

// Thrown while reading the command line; main turns it into the usage message and exit status 2.
struct UsageError {
  std::string message;
};

// Thrown by a step of the job with the failing call named; main prints it and returns kExitFailed.
struct JobFailure {
  std::string message;
};

// ---- The command line ----------------------------------------------------------------------

std::string lower(std::string_view text) {
  // Only ASCII capitals are folded, so "A4" matches "a4" while bytes of other characters stay as
  // they are and never match a choice.
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Builds, for example, "invalid value '3' for --nup (1, 2 or 4)" and never returns.
[[noreturn]] void bad_value(std::string_view option, std::string_view value, std::string_view expected) {
  throw UsageError{"invalid value '" + std::string(value) + "' for " + std::string(option) + " (" +
                   std::string(expected) + ")"};
}

template <typename T>
struct Choice {
  const char* name;
  T value;
};

template <typename T, std::size_t N>
T choose(std::string_view option, std::string_view value, const Choice<T> (&choices)[N], const char* expected) {
  const std::string key = lower(value);
  for (const Choice<T>& choice : choices) {
    if (key == choice.name) return choice.value;
  }
  bad_value(option, value, expected);
}

int number(std::string_view option, std::string_view value, int low, int high) {
  int result = 0;
  // from_chars takes no leading '+' or spaces, and it reports a value beyond int as an error.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
  const std::string expected = std::to_string(low) + " to " + std::to_string(high);
  // The whole value must be read, so "3x" is refused; "--pages 0" gives 0 below low and the
  // message "(1 to 9999)".
  if (error != std::errc() || end != value.data() + value.size() || result < low || result > high) {
    bad_value(option, value, expected);
  }
  return result;
}

// UTF-8 text to UTF-16; refuses malformed text and control characters.
std::u16string wide_text(std::string_view option, std::string_view value, std::size_t max_units) {
  std::u16string out;
  for (std::size_t i = 0; i < value.size();) {
    const auto lead = static_cast<unsigned char>(value[i]);
    // Continuation bytes that follow, taken from the lead byte: 0xxxxxxx none, 110xxxxx one,
    // 1110xxxx two, 11110xxx three; a stray continuation byte or any other lead gives -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // The continuation bytes must all lie inside the value, so text cut off in the middle of a
    // character is refused.
    if (extra < 0 || value.size() - i <= static_cast<std::size_t>(extra)) {
      bad_value(option, value, "text in UTF-8");
    }
    // The lead keeps its payload bits: 0x3F >> 1 is 0x1F (five bits), >> 2 is 0x0F (four), >> 3 is
    // 0x07 (three).
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(value[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) bad_value(option, value, "text in UTF-8");
      code = code << 6 | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // kLeast refuses overlong forms: C0 80 decodes to 0, which is below 0x80 for one extra byte;
    // values past U+10FFFF and surrogate halves are refused too.
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      bad_value(option, value, "text in UTF-8");
    }
    if (code < 0x20 || code == 0x7F) bad_value(option, value, "text without control characters");
    // A character above U+FFFF becomes a surrogate pair: U+1F600 gives 0xF600, so 0xD800 + 0x3D =
    // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  // max_units counts UTF-16 units, so a character needing a pair counts twice toward the limit of
  // 15 or 255; an empty value is refused.
  if (out.empty() || out.size() > max_units) {
    bad_value(option, value, "1 to " + std::to_string(max_units) + " characters");
  }
  return out;
}

// The papers of both models' lists, by name and by id (the user size needs a size and is
// not offered).
constexpr Choice<SHORT> kPaperNames[] = {
    {"a3", 8},       {"a4", 9},      {"a5", 11},      {"a6", 70},      {"b4", 12},
    {"b5", 13},      {"b6", 88},     {"postcard", 43}, {"folio", 14},  {"tabloid", 3},
    {"legal", 5},    {"letter", 1},  {"statement", 6}, {"executive", 7},
};
// A numeric value must be one of these; the list holds every id of kPaperNames as well as ids that
// can only be given by number.
constexpr SHORT kPaperIds[] = {8, 9, 11, 70, 12, 13, 88, 43, 14, 680, 681, 3, 5, 1, 6, 7, 668, 669, 670};

SHORT paper_of(std::string_view option, std::string_view value) {
  constexpr const char* kExpected = "a paper name or id as --help lists them";
  int id = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
  // A value read whole as an integer is taken as an id and anything else as a name: "9" and "a4"
  // both give 9, while "9a" goes to the name lookup and is refused there.
  if (error != std::errc() || end != value.data() + value.size()) return choose(option, value, kPaperNames, kExpected);
  if (std::find(std::begin(kPaperIds), std::end(kPaperIds), id) == std::end(kPaperIds)) {
    bad_value(option, value, kExpected);
  }
  return static_cast<SHORT>(id);
}

constexpr Choice<DriverModel> kModels[] = {{"a", DriverModel::A}, {"b", DriverModel::B}};
constexpr Choice<SHORT> kOrientations[] = {{"portrait", 1}, {"landscape", 2}};
// Shared by --collate, whose 1 or 0 goes into dmCollate, and by --shapes, which compares the
// result with 1.
constexpr Choice<SHORT> kSwitch[] = {{"on", 1}, {"off", 0}};
constexpr Choice<SHORT> kDuplex[] = {{"off", 1}, {"long-edge", 2}, {"short-edge", 3}};
// These bytes go unchanged into dmpDuplex through apply.
constexpr Choice<BYTE> kPageSets[] = {{"all", 0}, {"odd", 0x08}, {"even", 0x10}};
constexpr Choice<SHORT> kColours[] = {{"colour", 2}, {"mono", 1}};
constexpr Choice<int> kNup[] = {{"1", 1}, {"2", 2}, {"4", 4}};

JobRequest parse_arguments(const std::vector<std::string_view>& args) {
  JobRequest request;
  std::vector<std::string> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A single "-" or an empty argument is also taken as the output file, since only longer
    // arguments starting with '-' are options.
    if (arg.size() < 2 || arg[0] != '-') {
      if (request.output != nullptr) throw UsageError{"more than one output file given"};
      request.output = arg.data();
      continue;
    }
    if (arg == "--") {
      // After "--" exactly one argument must follow and no output may have been given before; it
      // is taken as the output even when it starts with '-'.
      if (i + 2 != args.size() || request.output != nullptr) throw UsageError{"give one output file after --"};
      request.output = args[i + 1].data();
      break;
    }
    const std::size_t equals = arg.find('=');
    // Without '=', find gives npos and substr keeps the whole argument as the option's name.
    const std::string option(arg.substr(0, equals));
    static constexpr const char* kOptions[] = {"--model",  "--pages",   "--document", "--paper",    "--orientation",
                                               "--copies", "--collate", "--duplex",   "--page-set", "--colour",
                                               "--nup",    "--user-id", "--user-code", "--shapes"};
    if (std::find(std::begin(kOptions), std::end(kOptions), option) == std::end(kOptions)) {
      throw UsageError{"unknown option '" + option + "'"};
    }
    // An option may be given only once, even with the same value.
    if (std::find(given.begin(), given.end(), option) != given.end()) throw UsageError{option + " given twice"};
    given.push_back(option);
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw UsageError{option + " needs a value"};
    }

    if (option == "--model") {
      request.model = choose(option, value, kModels, "A or B");
    } else if (option == "--pages") {
      request.pages = number(option, value, 1, 9999);
    } else if (option == "--document") {
      request.document = wide_text(option, value, 255);
    } else if (option == "--paper") {
      request.paper = paper_of(option, value);
    } else if (option == "--orientation") {
      request.orientation = choose(option, value, kOrientations, "portrait or landscape");
    } else if (option == "--copies") {
      // The range 1 to 999 fits a SHORT.
      request.copies = static_cast<SHORT>(number(option, value, 1, 999));
    } else if (option == "--collate") {
      request.collate = choose(option, value, kSwitch, "on or off");
    } else if (option == "--duplex") {
      request.duplex = choose(option, value, kDuplex, "off, long-edge or short-edge");
    } else if (option == "--page-set") {
      request.page_set = choose(option, value, kPageSets, "all, odd or even");
    } else if (option == "--colour") {
      request.colour = choose(option, value, kColours, "colour or mono");
    } else if (option == "--nup") {
      request.nup = choose(option, value, kNup, "1, 2 or 4");
    } else if (option == "--user-id") {
      request.user_id = wide_text(option, value, 15);
    } else if (option == "--user-code") {
      request.user_code = wide_text(option, value, 15);
    } else if (option == "--shapes") {
      request.shapes = choose(option, value, kSwitch, "on or off") == 1;
    }
  }
  // These checks run after the loop, so they hold whatever order the options came in.
  if (request.output == nullptr) throw UsageError{"no output file given"};
  // An unset duplex counts as one-sided, so "--duplex off" is still accepted on model B.
  if (request.model == DriverModel::B && request.duplex.value_or(1) != 1) {
    throw UsageError{"--duplex: model B has no two-sided printing"};
  }
  // The odd or even selection lives in the private two-sided member, which a two-sided
  // setting replaces; the two are not offered together.
  if (request.page_set.value_or(0) != 0 && request.duplex.value_or(1) != 1) {
    // "--page-set even --duplex off" passes, since off stores 1.
    throw UsageError{"--page-set odd or even cannot be combined with two-sided printing"};
  }
  return request;
}

// ---- The job ---------------------------------------------------------------------------------

std::string call_failed(const char* call) {
  // Reads GetLastError at once, so it must be called before any other call can change the error;
  // default_record keeps the message before ClosePrinter for that reason.
  return std::string(call) + " failed with error " + std::to_string(GetLastError());
}

// The printer's default record as the installed constraint engine makes it, which an
// application would get from the printer and change.
std::vector<BYTE> default_record(const winplat::testing::MachineRoot& root, const std::u16string& engine_name) {
  // OpenPrinterW takes a non-const name, hence the mutable copy.
  std::u16string name = kPrinterName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) throw JobFailure{call_failed("OpenPrinterW")};
  HMODULE engine = LoadLibraryW((root.driver_directory() + engine_name).c_str());
  if (engine == nullptr) {
    const std::string failure = call_failed("LoadLibraryW");
    ClosePrinter(printer);
    throw JobFailure{failure};
  }
  // A missing export gives null, and made is then false without calling it.
  const auto setdefault = winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault"));
  // Zero-filled and sized for DRIVER_DEVMODE; UI_setdefault fills it in place.
  std::vector<BYTE> record(sizeof(DRIVER_DEVMODE));
  const bool made =
      setdefault != nullptr && setdefault(reinterpret_cast<DRIVER_DEVMODE*>(record.data()), name.c_str(), printer) != 0;
  // The engine and the printer are both released before a failure is thrown, so no handle outlives
  // either outcome.
  FreeLibrary(engine);
  ClosePrinter(printer);
  if (!made) throw JobFailure{"UI_setdefault of the constraint engine failed"};
  return record;
}

template <std::size_t N>
void put_text(WCHAR (&field)[N], const std::u16string& text) {
  // The field is cleared first and at most N - 1 units are copied, so it always ends in a zero and
  // longer text is cut.
  std::fill(std::begin(field), std::end(field), WCHAR{0});
  std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

// Each given member sets its DM_ bit and value; members not given keep what UI_setdefault put
// there.
void apply(const JobRequest& request, DRIVER_DEVMODE& dm) {
  if (request.paper) {
    dm.dmFields |= DM_PAPERSIZE;
    dm.dmPaperSize = *request.paper;
    dm.dmpNupPaper = *request.paper;  // N-up sheets are of the job's paper
  }
  if (request.orientation) {
    dm.dmFields |= DM_ORIENTATION;
    dm.dmOrientation = *request.orientation;
  }
  if (request.copies) {
    dm.dmFields |= DM_COPIES;
    dm.dmCopies = *request.copies;
  }
  if (request.collate) {
    dm.dmFields |= DM_COLLATE;
    dm.dmCollate = *request.collate;
    dm.dmpSortMode = 0;  // the driver makes the collated copies, not a sorter
  }
  if (request.duplex) {
    dm.dmFields |= DM_DUPLEX;
    dm.dmDuplex = *request.duplex;
  }
  // This runs after the duplex step, so its dmDuplex of 0 is the value that stays.
  if (request.page_set && *request.page_set != 0) {
    // A public one-sided setting would clear the selection: leave the public member unset.
    dm.dmDuplex = 0;
    dm.dmpDuplex = *request.page_set;
  }
  if (request.colour) {
    dm.dmFields |= DM_COLOR;
    dm.dmColor = *request.colour;
  }
  if (request.nup) {
    // Pages fill the sheet in reading order: two side by side (the engine stacks them on a
    // landscape job), four by rows.
    dm.dmpNup = *request.nup > 1 ? 1 : 0;
    // "--nup 2" gives dmpNup 1, one down, two across, order 4, dmpNup299 kept; "--nup 4" gives two
    // down, two across, order 4, dmpNup299 1; "--nup 1" gives 0, one by one, order 1.
    dm.dmpNupDown = *request.nup == 4 ? 2 : 1;
    dm.dmpNupAcross = *request.nup > 1 ? 2 : 1;
    dm.dmpNupOrder = *request.nup > 1 ? 4 : 1;
    dm.dmpNup299 = *request.nup == 4 ? 1 : dm.dmpNup299;
  }
  // put_text cuts the ID to the field's size.
  if (request.user_id) put_text(dm.dmpUserId, *request.user_id);
}

// The user code is the printer's: stored in its data as its settings page does.
void set_user_code(const std::u16string& code) {
  std::u16string name = kPrinterName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) throw JobFailure{call_failed("OpenPrinterW")};
  BYTE flag[4] = {0x05, 0, 0, 0};  // the code comes from printer data, and it is on
  // Up to sixteen UTF-16 units, low byte first; wide_text allows at most 15, so the last unit is
  // always zero.
  BYTE text[32] = {};
  for (std::size_t i = 0; i < code.size(); ++i) {
    text[2 * i] = static_cast<BYTE>(code[i] & 0xFF);
    text[2 * i + 1] = static_cast<BYTE>(code[i] >> 8);
  }
  std::u16string flag_name = u"UserCodeFlag";
  std::u16string text_name = u"UserCodeString";
  // Both writes are tried before the printer is closed; the error shown is the flag's when it
  // failed, else the text's.
  const DWORD flag_result = SetPrinterDataW(printer, flag_name.data(), REG_DWORD, flag, sizeof flag);
  const DWORD text_result = SetPrinterDataW(printer, text_name.data(), REG_BINARY, text, sizeof text);
  ClosePrinter(printer);
  if (flag_result != ERROR_SUCCESS || text_result != ERROR_SUCCESS) {
    throw JobFailure{"SetPrinterDataW failed with error " +
                     std::to_string(flag_result != ERROR_SUCCESS ? flag_result : text_result)};
  }
}

// ---- A page of shapes ------------------------------------------------------------------------

template <typename Handle>
HGDIOBJ gdi_object(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

// Names a figure the driver and the engine could not print; the page goes on without it.
void figure_done(BOOL done, const char* figure) {
  // GetLastError is read straight after the failed call, before anything else can change it.
  if (!done) std::fprintf(stderr, "%s: %s not printed (error %lu)\n", kProgram, figure, static_cast<unsigned long>(GetLastError()));
}

// Draws the demo's shapes in the top part of the page, in dots of the device (u: a tenth of an inch).
void draw_shapes(HDC dc) {
  // At 300 dots an inch u is 30, so at(25) is 750 dots; the floor of 1 keeps the figures apart on
  // a very coarse device.
  const int u = std::max(1, GetDeviceCaps(dc, LOGPIXELSX) / 10);
  const auto at = [u](int tenths) { return tenths * u; };

  // A solid frame and a filled box.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
  // The DC's first brush is kept so it can be selected back before the brushes made here are
  // deleted.
  HGDIOBJ old_brush = SelectObject(dc, gdi_object(blue));
  figure_done(Rectangle(dc, at(5), at(5), at(25), at(15)), "solid box");

  // A hatched star, filled by the winding rule.
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 0));
  SelectObject(dc, gdi_object(hatch));
  // With WINDING the star's inner pentagon is filled too; the alternate rule would leave it empty.
  SetPolyFillMode(dc, WINDING);
  const POINT star[] = {{at(40), at(3)}, {at(46), at(21)}, {at(31), at(10)}, {at(49), at(10)}, {at(34), at(21)}};
  figure_done(Polygon(dc, star, 5), "hatched star");

  // A box in an 8 x 8 pattern of two colours.
  WORD rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
  // Each row is a WORD because a monochrome bitmap's rows are padded to 16 bits; the row's eight
  // dots lie in its first byte.
  HBITMAP checks = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH pattern = CreatePatternBrush(checks);
  SelectObject(dc, gdi_object(pattern));
  // For a monochrome pattern brush, the text and background colours give the pattern's two
  // colours.
  SetTextColor(dc, RGB(0, 128, 0));
  SetBkColor(dc, RGB(255, 255, 0));
  figure_done(Rectangle(dc, at(55), at(5), at(75), at(15)), "pattern box");

  // A dashed wide pen and a Bezier curve.
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  // A third of u wide and at least one dot; only a geometric pen can be both wide and dashed.
  HPEN dashed = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, std::max(1, u / 3), &lb, 0, nullptr);
  HGDIOBJ old_pen = SelectObject(dc, gdi_object(dashed));
  MoveToEx(dc, at(5), at(25), nullptr);
  figure_done(LineTo(dc, at(75), at(25)), "dashed wide line");
  // The first pen is back before the curve, so the curve is drawn with it.
  SelectObject(dc, old_pen);
  const POINT curve[] = {{at(5), at(30)}, {at(25), at(45)}, {at(55), at(20)}, {at(75), at(35)}};
  figure_done(PolyBezier(dc, curve, 4), "curve");

  // An XOR line across the solid box.
  SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, at(3), at(3), nullptr);
  figure_done(LineTo(dc, at(27), at(17)), "XOR line");
  // Back to plain copying, so the clipped boxes are not XORed.
  SetROP2(dc, R2_COPYPEN);

  // An elliptic clip around a pair of filled boxes.
  HRGN oval = CreateEllipticRgn(at(20), at(40), at(60), at(60));
  // The DC keeps its own copy of the region, so oval can still be deleted at the end.
  SelectClipRgn(dc, oval);
  // With the null pen the boxes get no outline; stock objects are never deleted.
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  figure_done(Rectangle(dc, at(15), at(38), at(40), at(62)), "clipped box");
  SelectObject(dc, gdi_object(hatch));
  figure_done(Rectangle(dc, at(40), at(38), at(65), at(62)), "clipped hatched box");
  SelectClipRgn(dc, nullptr);

  SelectObject(dc, old_brush);
  // Nothing made here stays selected or as the clip, so each DeleteObject below can succeed.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  // Each object made here is deleted once; the bitmap goes after the brush made from it.
  for (HGDIOBJ o : {gdi_object(blue), gdi_object(hatch), gdi_object(pattern), gdi_object(checks),
                    gdi_object(dashed), gdi_object(oval)}) {
    DeleteObject(o);
  }
}

// What every page carries, so that what a setting does shows in the job's pictures: a
// frame just inside the printable area and the page's number, in blue, at its foot.
void draw_page_marks(HDC dc, int page, int pages) {
  // The printable area in device dots; at 600 dots an inch the inset is 60, the frame pen 12 dots
  // and the number's characters 300 dots high.
  const int width = GetDeviceCaps(dc, HORZRES);
  const int height = GetDeviceCaps(dc, VERTRES);
  const int dpi = std::max(10, GetDeviceCaps(dc, LOGPIXELSY));
  const int inset = dpi / 10;

  HPEN frame = CreatePen(PS_SOLID, std::max(1, dpi / 50), RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, gdi_object(frame));
  // The null brush leaves the frame an outline only.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  figure_done(Rectangle(dc, inset, inset, width - inset, height - inset), "page frame");
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(gdi_object(frame));

  // A negative height asks for the characters' height rather than the cell's: half an inch.
  HFONT font = CreateFontW(-dpi / 2, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
  HGDIOBJ old_font = SelectObject(dc, gdi_object(font));
  // The number is centred on the page's middle, its baseline half an inch above the frame's lower
  // edge.
  const UINT old_align = SetTextAlign(dc, TA_CENTER | TA_BASELINE);
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old_colour = SetTextColor(dc, RGB(0, 70, 170));
  std::u16string number = u"Page ";
  // The number's text is ASCII, so each byte widens to one unit.
  for (const char c : std::to_string(page) + " of " + std::to_string(pages)) number += static_cast<char16_t>(c);
  figure_done(TextOutW(dc, width / 2, height - inset - dpi / 2, number.c_str(), static_cast<int>(number.size())),
              "page number");
  // The DC's text settings and font are restored in reverse order before the font is deleted.
  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  SetTextAlign(dc, old_align);
  SelectObject(dc, old_font);
  DeleteObject(gdi_object(font));
}

// The application's side of the job: a failing call ends it, with the document aborted and
// the DC deleted, and names the call.
std::vector<BYTE> print_job(winplat::testing::MachineRoot& root, const JobRequest& request) {
  // Each run installs the model's driver into the fresh root; the user code is written to printer
  // data before the DC exists.
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(request.model);
  root.install_driver(package, kPrinterName);
  if (request.user_code) set_user_code(*request.user_code);
  std::vector<BYTE> devmode;
  // Without a setting that changes it, no DEVMODE is passed and the printer's own settings hold.
  if (request.changes_devmode()) {
    devmode = default_record(root, package.constraint_engine_name);
    apply(request, *reinterpret_cast<DRIVER_DEVMODE*>(devmode.data()));
  }

  HDC dc = CreateDCW(nullptr, kPrinterName, nullptr,
                     devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (dc == nullptr) throw JobFailure{call_failed("CreateDCW")};
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = request.document.c_str();
  // A positive result is the job's id, used at the end to fetch the spooled bytes.
  const int job = StartDocW(dc, &doc);
  std::string failure;
  if (job <= 0) failure = call_failed("StartDocW");
  // The loop stops at the first failure; after a failed StartPage, continue reaches the test and
  // ends it.
  for (int page = 0; failure.empty() && page < request.pages; ++page) {
    if (StartPage(dc) <= 0) {
      failure = call_failed("StartPage");
      continue;
    }
    draw_page_marks(dc, page + 1, request.pages);
    if (request.shapes) draw_shapes(dc);
    if (EndPage(dc) <= 0) failure = call_failed("EndPage");
  }
  if (failure.empty()) {
    if (EndDoc(dc) <= 0) failure = call_failed("EndDoc");
  } else if (job > 0) {
    AbortDoc(dc);
  }
  // The DC is always deleted; its failure is reported only when nothing failed before.
  if (!DeleteDC(dc) && failure.empty()) failure = call_failed("DeleteDC");
  if (!failure.empty()) throw JobFailure{failure};
  // The bytes the spooler received for this job id, handed to main to write out.
  return root.job_bytes(kPrinterName, static_cast<DWORD>(job));
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
  return tool_io::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help is looked for before parsing, so it wins over other errors; the scan stops at "--", so an
  // output file named "--help" after it is not taken as help.
  for (const std::string_view arg : args) {
    if (arg == "--") break;
    if (tool_io::is_help(arg)) {
      tool_io::Output out(kProgram);
      out.write(kUsage);
      // Failing to write the help text gives the usage status.
      return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
    }
  }
  JobRequest request;
  try {
    // A usage error returns before any machine root is made.
    request = parse_arguments(args);
  } catch (const UsageError& error) {
    return usage_error(error.message);
  }
  try {
    // The root lives only inside this try, so it is gone before main returns.
    winplat::testing::MachineRoot root;
    const std::vector<BYTE> bytes = print_job(root, request);
    // An output that cannot be written gives status 2, as the usage text says.
    return tool_io::write_file(kProgram, request.output, bytes) ? tool_io::kExitDone : tool_io::kExitUsage;
  } catch (const JobFailure& failure) {
    std::fprintf(stderr, "%s: %s\n", kProgram, failure.message.c_str());
  } catch (const std::exception& error) {
    // Any other exception, such as from the machine root, also ends in the failed status after its
    // message.
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return tool_io::kExitFailed;
}
