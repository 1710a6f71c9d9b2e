// Tests of the driver's escapes: every escape as a table of input and output
// buffers (NULL, one short, exact) against the answer, the last error, the
// bytes written and what reached the PDEV and the back end; and the technology
// text.
#include "grfront/job/escapes.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Set as the last error before each call, so a case that expects it shows the escape left the last
// error alone.
constexpr DWORD kErrorSentinel = 0xDEADBEEF;
// The output buffer starts filled with this byte; any byte past a case's expected output must
// still hold it, which proves nothing was written beyond what fits.
constexpr BYTE kFill = 0xCC;
// The real size of the output buffer. No case claims more than 32, so a claimed size never passes
// the real room.
constexpr size_t kOutputRoom = 32;
// The copies the PDEV holds before each table case; cases that must not change the count expect it
// afterwards.
constexpr SHORT kCopiesBefore = 7;

// One call that reached the back end's control callback, with the first one or two words of its
// data.
struct ControlCall {
  WORD code;
  WORD first_word;
  WORD second_word; // code 3 only
};
// Shared log filled by record_control; each test clears it before running so calls from earlier
// tests do not count.
std::vector<ControlCall> control_calls;

// Copies four bytes for DL_CTRL_COLLATE and two for any other code, so second_word stays 0 except
// for collation.
LONG WINAPI record_control(DLINSTANCE *, WORD code, const void *data, DWORD) {
  WORD words[2] = {};
  std::memcpy(words, data, code == DL_CTRL_COLLATE ? 4 : 2);
  control_calls.push_back({code, words[0], words[1]});
  return 0;
}

// Keeps the order in which the calls were made.
std::vector<ControlCall> calls_of(WORD code) {
  std::vector<ControlCall> out;
  std::copy_if(control_calls.begin(), control_calls.end(),
               std::back_inserter(out),
               [code](const ControlCall &call) { return call.code == code; });
  return out;
}

// Little-endian bytes of a 32-bit count; le32(0x10000) gives {0, 0, 1, 0}, a count whose low word
// is zero.
Bytes le32(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
}

// The raw bytes of four floats, 16 bytes in all, the size a GETDEVICEUNITS output must have.
Bytes floats(std::array<float, 4> values) {
  Bytes bytes(sizeof(values));
  std::memcpy(bytes.data(), values.data(), sizeof(values));
  return bytes;
}

// Whether EscapeRun gets the device or a null pointer, and whether the device reports a started
// page.
enum class Pdev { Valid, Missing };
enum class Page { Started, NotStarted };

// One row of the escape table: the call as made, then everything the test checks afterwards.
struct EscapeCase {
  const char *name;
  ULONG escape;
  std::optional<Bytes> input; // nullopt: a NULL input
  ULONG input_size;           // as the application claims it
  bool output_given;
  ULONG output_size;
  ULONG result;
  DWORD last_error; // kErrorSentinel: left alone
  Bytes output;     // the bytes written from the start of the output; the rest
                    // keeps kFill
  SHORT copies;     // the PDEV's copies afterwards
  std::vector<WORD> copies_sent; // the DlControl code 2 words
  Pdev pdev = Pdev::Valid;
  Page page = Page::NotStarted;
};

// Three letters and a terminator, 4 bytes, so an output of 4 fits exactly and one of 3 is refused.
const Bytes kTechnology = {'Q', 'D', 'X', 0};

// For QUERYESCSUPPORT the input's first two bytes are the queried escape. A 4-byte input with a
// nonzero high word is still answered, while a claimed size of 1 or a null input answers 0.
const EscapeCase kCases[] = {
    // Which escapes are answered.
    {"QueryCopyCount",
     QUERYESCSUPPORT,
     Bytes{17, 0},
     2,
     false,
     0,
     1,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryItself",
     QUERYESCSUPPORT,
     Bytes{8, 0},
     2,
     false,
     0,
     1,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryTechnology",
     QUERYESCSUPPORT,
     Bytes{20, 0},
     2,
     false,
     0,
     1,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryDeviceUnits",
     QUERYESCSUPPORT,
     Bytes{42, 0},
     2,
     false,
     0,
     1,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryPassThrough",
     QUERYESCSUPPORT,
     Bytes{21, 0},
     2,
     false,
     0,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryPhysicalPageSize",
     QUERYESCSUPPORT,
     Bytes{12, 0},
     2,
     false,
     0,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryHighWordIgnored",
     QUERYESCSUPPORT,
     Bytes{17, 0, 1, 0},
     4,
     false,
     0,
     1,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryOneByte",
     QUERYESCSUPPORT,
     Bytes{17, 0},
     1,
     false,
     0,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryNullInput",
     QUERYESCSUPPORT,
     std::nullopt,
     2,
     false,
     0,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"QueryWithoutPdev",
     QUERYESCSUPPORT,
     Bytes{17, 0},
     2,
     false,
     0,
     1,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {},
     Pdev::Missing},
    {"PhysicalPageSizeRefused",
     GETPHYSPAGESIZE,
     std::nullopt,
     0,
     true,
     8,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"UnknownWithoutPdev",
     9999,
     std::nullopt,
     0,
     false,
     0,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {},
     Pdev::Missing},

    // SETCOPYCOUNT: the count kept within 1 to 999.
    {"CopiesZero",
     SETCOPYCOUNT,
     le32(0),
     4,
     true,
     4,
     1,
     kErrorSentinel,
     le32(1),
     1,
     {1}},
    {"CopiesFiveThousand",
     SETCOPYCOUNT,
     le32(5000),
     4,
     true,
     4,
     1,
     kErrorSentinel,
     le32(999),
     999,
     {999}},
    {"CopiesNineHundredNinetyEight",
     SETCOPYCOUNT,
     le32(998),
     4,
     true,
     4,
     1,
     kErrorSentinel,
     le32(998),
     998,
     {998}},
    {"CopiesNineHundredNinetyNine",
     SETCOPYCOUNT,
     le32(999),
     4,
     true,
     4,
     1,
     kErrorSentinel,
     le32(999),
     999,
     {999}},
    {"CopiesNegativeIsLarge",
     SETCOPYCOUNT,
     le32(0xFFFFFFFF),
     4,
     true,
     4,
     1,
     kErrorSentinel,
     le32(999),
     999,
     {999}},
    {"CopiesLowWordZero",
     SETCOPYCOUNT,
     le32(0x10000),
     4,
     true,
     4,
     1,
     kErrorSentinel,
     le32(999),
     999,
     {999}},
    {"CopiesWithoutOutput",
     SETCOPYCOUNT,
     le32(3),
     4,
     false,
     4,
     1,
     kErrorSentinel,
     {},
     3,
     {3}},
    // The output is written only when it holds the whole count.
    {"CopiesOutputOneShort",
     SETCOPYCOUNT,
     le32(3),
     4,
     true,
     3,
     1,
     kErrorSentinel,
     {},
     3,
     {3}},
    {"CopiesOutputZeroSize",
     SETCOPYCOUNT,
     le32(3),
     4,
     true,
     0,
     1,
     kErrorSentinel,
     {},
     3,
     {3}},
    // Without a whole count nothing changes.
    {"CopiesNullInput",
     SETCOPYCOUNT,
     std::nullopt,
     4,
     true,
     4,
     kEscapeFailed,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"CopiesInputOneShort",
     SETCOPYCOUNT,
     le32(3),
     3,
     true,
     4,
     kEscapeFailed,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"CopiesInputEmpty",
     SETCOPYCOUNT,
     le32(3),
     0,
     true,
     4,
     kEscapeFailed,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"CopiesWithoutPdev",
     SETCOPYCOUNT,
     le32(3),
     4,
     true,
     4,
     0,
     ERROR_INVALID_PARAMETER,
     {},
     kCopiesBefore,
     {},
     Pdev::Missing},

    // GETTECHNOLOGY: the text and its terminator, or nothing.
    {"TechnologyExactFit",
     GETTECHNOLOGY,
     std::nullopt,
     0,
     true,
     4,
     1,
     kErrorSentinel,
     kTechnology,
     kCopiesBefore,
     {}},
    {"TechnologyLarge",
     GETTECHNOLOGY,
     std::nullopt,
     0,
     true,
     32,
     1,
     kErrorSentinel,
     kTechnology,
     kCopiesBefore,
     {}},
    {"TechnologyOneShort",
     GETTECHNOLOGY,
     std::nullopt,
     0,
     true,
     3,
     0,
     ERROR_INVALID_PARAMETER,
     {},
     kCopiesBefore,
     {}},
    {"TechnologyNullOutput",
     GETTECHNOLOGY,
     std::nullopt,
     0,
     false,
     32,
     0,
     ERROR_INVALID_PARAMETER,
     {},
     kCopiesBefore,
     {}},
    {"TechnologyWithoutPdev",
     GETTECHNOLOGY,
     std::nullopt,
     0,
     true,
     32,
     0,
     ERROR_INVALID_PARAMETER,
     {},
     kCopiesBefore,
     {},
     Pdev::Missing},

    // GETDEVICEUNITS: offsets only while a page is started.
    {"UnitsBeforePage",
     GETDEVICEUNITS,
     std::nullopt,
     0,
     true,
     16,
     1,
     kErrorSentinel,
     floats({4760, 6814, 0, 0}),
     kCopiesBefore,
     {}},
    {"UnitsInPage",
     GETDEVICEUNITS,
     std::nullopt,
     0,
     true,
     16,
     1,
     kErrorSentinel,
     floats({4760, 6814, 100, 96}),
     kCopiesBefore,
     {},
     Pdev::Valid,
     Page::Started},
    {"UnitsLarge",
     GETDEVICEUNITS,
     std::nullopt,
     0,
     true,
     32,
     1,
     kErrorSentinel,
     floats({4760, 6814, 100, 96}),
     kCopiesBefore,
     {},
     Pdev::Valid,
     Page::Started},
    {"UnitsOneShort",
     GETDEVICEUNITS,
     std::nullopt,
     0,
     true,
     15,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {},
     Pdev::Valid,
     Page::Started},
    {"UnitsNullOutput",
     GETDEVICEUNITS,
     std::nullopt,
     0,
     false,
     16,
     0,
     kErrorSentinel,
     {},
     kCopiesBefore,
     {}},
    {"UnitsWithoutPdev",
     GETDEVICEUNITS,
     std::nullopt,
     0,
     true,
     16,
     0,
     ERROR_INVALID_PARAMETER,
     {},
     kCopiesBefore,
     {},
     Pdev::Missing},
};

class EscapeTable : public ::testing::TestWithParam<EscapeCase> {};

// Runs one case and checks the result, the last error, every byte of the output, the PDEV's copies
// and the copy counts sent, in that order.
TEST_P(EscapeTable, AnswersAndWritesOnlyWhatFits) {
  const EscapeCase &c = GetParam();
  control_calls.clear();
  // A non-null instance, so the escape has a back end to send the copy count to.
  DLINSTANCE instance{};
  SHORT copies = kCopiesBefore;
  // The four numbers become the four floats GETDEVICEUNITS returns. The last two fields are
  // collate and sort mode, both 0 here.
  EscapeDevice device{&instance,
                      record_control,
                      &copies,
                      4760,
                      6814,
                      100,
                      96,
                      c.page == Page::Started ? TRUE : FALSE,
                      0,
                      0};
  // The input lives in a buffer of no more than the claimed size, so that the
  // sanitizer sees a read past the claim.
  const size_t held =
      c.input ? std::min<size_t>(c.input_size, c.input->size()) : 0;
  // Passed whenever the case has input, even when empty, so only std::nullopt yields a null input.
  const auto input = std::make_unique<BYTE[]>(held);
  if (held != 0)
    std::memcpy(input.get(), c.input->data(), held);
  std::vector<BYTE> output(kOutputRoom, kFill);
  // Any non-null handle; TechnologyText returns null for a null printer, which would make the
  // GETTECHNOLOGY cases fail.
  HANDLE printer = reinterpret_cast<HANDLE>(0x1234);

  SetLastError(kErrorSentinel);
  const ULONG result =
      EscapeRun(c.pdev == Pdev::Valid ? &device : nullptr, printer, c.escape,
                c.input_size, c.input ? input.get() : nullptr, c.output_size,
                c.output_given ? output.data() : nullptr);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(GetLastError(), c.last_error);
  // The case's bytes laid over the fill; every byte after them must stay kFill.
  Bytes expected(kOutputRoom, kFill);
  std::copy(c.output.begin(), c.output.end(), expected.begin());
  EXPECT_EQ(output, expected);
  EXPECT_EQ(copies, c.copies);
  // Only the copy-count calls are compared: counts above one are followed by a collation call,
  // which this table does not check.
  const std::vector<ControlCall> sent = calls_of(DL_CTRL_COPIES);
  ASSERT_EQ(sent.size(), c.copies_sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first_word, c.copies_sent[i]);
  }
}

// Each case is named by its name field, so names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Escapes, EscapeTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EscapeCase> &info) {
                           return std::string(info.param.name);
                         });

// Outside a job there is no back end to tell; the PDEV still takes the count.
TEST(Escapes, CopyCountWithoutJobReachesOnlyThePdev) {
  // A null instance stands for no job. The count still reaches the PDEV, and control_calls must
  // stay empty.
  control_calls.clear();
  SHORT copies = 1;
  EscapeDevice device{nullptr, record_control, &copies, 0, 0, 0, 0, FALSE, 1,
                      0};
  const Bytes input = le32(12);
  EXPECT_EQ(
      EscapeRun(&device, nullptr, SETCOPYCOUNT, 4, input.data(), 0, nullptr),
      1u);
  EXPECT_EQ(copies, 12);
  EXPECT_TRUE(control_calls.empty());
}

// The back end fixes the collation at job start with the copies it has then: a
// count of more than one copy passes the job's collation and sort mode after
// it (a sort mode of the printer's own goes as the selector), one copy does not.
TEST(Escapes, CopyCountAboveOneBringsTheCollationAlong) {
  struct Case {
    DWORD count;
    SHORT collate;
    SHORT sort_mode;
    bool collation_sent;
  };
  // A count of 0 is raised to 1, as in the CopiesZero row, so it sends no collation, just as a
  // count of 1 does.
  for (const Case &c : {Case{3, 1, 0, true}, Case{3, 0, 0, true},
                        Case{5, 1, 2, true}, Case{1, 1, 0, false},
                        Case{0, 1, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << ", collate "
                                      << c.collate << ", sort mode "
                                      << c.sort_mode);
    control_calls.clear();
    DLINSTANCE instance{};
    SHORT copies = 1;
    EscapeDevice device{&instance, record_control, &copies,    0, 0, 0, 0,
                        FALSE,     c.collate,      c.sort_mode};
    const Bytes input = le32(c.count);
    EXPECT_EQ(EscapeRun(&device, nullptr, SETCOPYCOUNT, 4, input.data(), 0,
                        nullptr),
              1u);
    // The copy count always goes first; the collation, when sent, comes second, carrying collate
    // and sort mode as its two words.
    ASSERT_FALSE(control_calls.empty());
    EXPECT_EQ(control_calls[0].code, DL_CTRL_COPIES);
    if (!c.collation_sent) {
      EXPECT_EQ(control_calls.size(), 1u);
      continue;
    }
    ASSERT_EQ(control_calls.size(), 2u);
    EXPECT_EQ(control_calls[1].code, DL_CTRL_COLLATE);
    EXPECT_EQ(control_calls[1].first_word, WORD(c.collate));
    EXPECT_EQ(control_calls[1].second_word, WORD(c.sort_mode));
  }
}

// Checks every escape number below 4096; only these four may be reported as supported.
TEST(Escapes, SupportedSetIsExactlyTheFour) {
  for (ULONG escape = 0; escape < 4096; ++escape) {
    const bool supported = escape == QUERYESCSUPPORT ||
                           escape == SETCOPYCOUNT || escape == GETTECHNOLOGY ||
                           escape == GETDEVICEUNITS;
    EXPECT_EQ(EscapeSupported(escape), supported ? 1u : 0u)
        << "escape " << escape;
  }
}

// A null printer handle gets no text; any non-null handle gets the same three letters.
TEST(Escapes, TechnologyTextNeedsAPrinter) {
  EXPECT_EQ(TechnologyText(nullptr), nullptr);
  ASSERT_NE(TechnologyText(reinterpret_cast<HANDLE>(1)), nullptr);
  EXPECT_STREQ(TechnologyText(reinterpret_cast<HANDLE>(1)), "QDX");
}

} // namespace
