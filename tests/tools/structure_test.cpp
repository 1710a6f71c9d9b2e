// Tests of the rules of a stream's structure: whole jobs that keep them, and for each rule a
// small job that breaks it.
#include "qumoc/decoder.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qumoc_test;

// The same bytes as qumoc_test::kClipOff.
const Bytes kClipOff = {0x44};
const Bytes kRop = {0x40, 0xCC};
const Bytes kDeleteObjects = {0x69, 0x00};
// The bytes downloaded_font(1) builds.
const Bytes kFont = {0x61, 0x00, 0x00, 0x00, 0x01};        // font 1, upright
// The bytes font_select(1) builds: font 1, mode 0.
const Bytes kSelectFont = {0x60, 0x00, 0x01, 0x00};
// The bytes text(0x20, 100, 10, {0x41}) builds, so the glyph below is for the code it draws.
const Bytes kText = {0x20, 0x00, 0x64, 0x00, 0x0A, 0x00, 0x41};
// The bytes pattern_select(1) builds.
const Bytes kSelectPattern1 = {0x67, 0x01, 0x00};
const Bytes kAbort = {0xD6};

// A define, its rectangle with corners in order and an execute of the same id, so it keeps the
// object cache rules only when id is the number the cache expects next.
Bytes shape(unsigned id) { return cat({define(id), rectangle(10, 20, 30, 40), execute(id)}); }
// Colour flag 0, size 16 and no codes.
Bytes pattern(unsigned slot) { return pattern_command(slot, 0, 16, {}); }
// An 8 by 1 bitmap for code 0x41, with three bytes of runs and the cell equal to the bitmap.
Bytes glyph() { return glyph_command(0x41, 8, 1, {0x00, 0x00, 0x48}); }

// Supplies the decoded stream's listing as the failure message of each expectation.
std::string listing(const qumoc::Stream& stream) { return qumoc::render_listing(stream); }

// Each case is decoded on its own and must come out with no problems. SCOPED_TRACE names the case
// that fails.
TEST(Structure, JobsThatKeepTheRulesAreClean) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  // Object numbers restart at 1 on each page and after kDeleteObjects. Patterns and fonts must be
  // downloaded or defined again after a delete or on a new page. The last three cases repeat whole
  // framed jobs.
  const std::vector<Case> cases = {
      {"objects over bands, defined again after a delete, numbered from 1 on every page",
       cat({job({page({shape(1), cat({execute(1), shape(2)}), cat({kDeleteObjects, shape(1), execute(1)})}),
                 page({shape(1)})})})},
      {"a clip object, a rectangle of one dot and spans",
       job({page({cat({define(1), {0x24, 0x03, 0, 5, 0, 5, 0, 9, 0, 9}, execute(1), shape(2), kClipOff,
                       spans_command({0x0A, 0x00, 0x44}), define(3), rectangle(7, 7, 7, 7), execute(3)})})})},
      {"patterns downloaded, selected, deleted and downloaded again",
       job({page({cat({pattern(1), kSelectPattern1, shape(1), kPatternDelete, pattern(1), kSelectPattern1,
                       {0x43, 0x00, 0x00}, shape(2), {0x67, 0x00, 0x00}})}),
            page({cat({pattern(1), kSelectPattern1, shape(1)})})})},
      {"a font and its glyph on one page, its text on the next; fonts deleted and defined again",
       job({page({cat({kFont, kSelectFont, glyph(), kSelectFont, define(1), kText, execute(1)})}),
            page({cat({kSelectFont, define(1), kText, execute(1), {0x60, 0x00, 0x00, 0x01}, kFont, kSelectFont,
                       glyph()})})})},
      {"a polyline, an outlined polygon and a filled open curved path",
       job({page({cat({define(1), polygon(0, false, {{0, 0}, {9, 9}}), execute(1), define(2),
                       polygon(0, true, {{0, 0}, {9, 0}, {9, 9}}), execute(2), define(3),
                       curved_path(1, false, {0, 0}, {{false, {{9, 0}}}, {false, {{9, 9}}}}), execute(3)})})})},
      {"a page of the custom paper code with its size", job({page({shape(1)}, cat({page_start(0x1F), custom_size()}))})},
      {"an abort after a page", framed(cat({job_header(), page({shape(1)}), kAbort}))},
      {"three collated copies asking for one copy each", cat({job({page({shape(1)})}), job({page({shape(1)})}),
                                                              job({page({shape(1)})})})},
      {"a job restarted with another header", cat({job({page({shape(1)})}), job({page({{}, {}})}, job_header("b"))})},
      {"copies the printer makes", job({page({{}})}, job_header("job", 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decodes the stream as given, with no other input.
    const qumoc::Stream stream = qumoc::decode_stream(c.stream);
    EXPECT_TRUE(stream.clean()) << listing(stream);
  }
}

// The expected text and count of problems for a stream that breaks one rule.
struct BrokenCase {
  const char* name;
  Bytes stream;
  // Matched as a substring, so a case may give only part of the message.
  const char* problem;  // part of the message of the first problem
  // Most cases expect one problem. A case whose one fault also trips a second rule sets 2.
  std::size_t problems = 1;
};

TEST(Structure, EachRuleBrokenIsAProblem) {
  // Built once and spliced into the cases that frame their commands by hand to bypass job's own
  // header.
  const Bytes header = job_header();
  // Grouped by rule. Where a message carries an offset, it is printed as eight hex digits.
  const std::vector<BrokenCase> cases = {
      // Jobs, pages and the commands outside them.
      {"an empty capture", {}, "the capture holds no job"},
      {"a copy without commands", framed({}), "holds no job: no commands"},
      {"a job without a page", job({}), "the job has no page"},
      {"a copy without its job header", framed(page({{}})), "begins with page start, not with a job header"},
      {"a second job header", framed(cat({header, page({{}}), header, page({{}})})), "job header inside the copy"},
      {"a command before the first page", framed(cat({header, kRop, page({{}})})), "raster operation outside a page"},
      {"a command between pages", job({page({{}}), kClipOff, page({{}})}), "clip off outside a page"},
      {"a page start inside a page", framed(cat({header, page_start(), band_end(0), page({{}})})),
       "page start inside page 1"},
      {"a page without its end", framed(cat({header, page_start(), band_end(0), kPatternDelete})),
       "page 1 at 00000036 has no page end"},
      {"a page end without a page start", framed(cat({header, page({{}}), {0xD4}})), "page end without a page start"},
      {"an abort inside a page", framed(cat({header, page_start(), band_end(0), kAbort})),
       "has no page end: the abort comes inside it"},
      {"a command after the abort", framed(cat({header, page({{}}), kAbort, kClipOff})),
       "clip off after the abort"},
      // Bands and the end of a page.
      {"a band skipped", job({cat({page_start(), band_end(0), band_end(2), kPatternDelete, {0xD4}})}),
       "band end 2 where band 1 of page 1 is due"},
      {"bands out of order", job({cat({page_start(), band_end(1), band_end(0), kPatternDelete, {0xD4}})}),
       "band end 1 where band 0 of page 1 is due", 2},
      {"a page without a band end", job({cat({page_start(), kPatternDelete, {0xD4}})}), "ends without a band end"},
      {"a page end without the closing pattern delete", job({cat({page_start(), band_end(0), {0xD4}})}),
       "ends without deleting its patterns"},
      {"commands after the last band end", job({cat({page_start(), band_end(0), kRop, kPatternDelete, {0xD4}})}),
       "commands stand between the last band end of page 1 and its closing pattern delete"},
      // The custom paper size.
      {"the custom paper code without its size", job({page({{}}, page_start(0x1F))}),
       "has the custom paper code 0x1F, but its page start is followed by band end"},
      {"a custom size with another paper code", job({page({{}}, cat({page_start(0x05), custom_size()}))}),
       "custom paper size without a page start of the custom paper code"},
      {"a custom size not right after its page start", job({page({custom_size()}, cat({page_start(0x1F), kRop}))}),
       "but its page start is followed by raster operation", 2},
      // The object cache.
      {"a page's first define not numbered 1", job({page({shape(2)})}), "define object 2 where the object cache numbers 1 next"},
      {"a define number skipped", job({page({cat({shape(1), shape(3)})})}), "define object 3 where the object cache numbers 2 next"},
      {"numbers not restarted after the delete", job({page({cat({shape(1), kDeleteObjects, shape(2)})})}),
       "define object 2 where the object cache numbers 1 next"},
      {"numbers carried over to the next page", job({page({shape(1)}), page({shape(2)})}),
       "define object 2 where the object cache numbers 1 next"},
      {"an execute of an object never defined", job({page({execute(1)})}), "execute object 1: not defined"},
      {"an execute after the objects were deleted", job({page({cat({shape(1), kDeleteObjects, execute(1)})})}),
       "execute object 1: not defined"},
      {"an execute of the page before's object", job({page({shape(1)}), page({execute(1)})}),
       "execute object 1: not defined"},
      {"spans inside a define", job({page({cat({define(1), spans_command({0x0A, 0x00, 0x44})})})}),
       "define object 1 at 00000040 is followed by spans, not by the shape or text command it defines"},
      {"a define followed by a state command", job({page({cat({define(1), kRop})})}),
       "is followed by raster operation"},
      {"a defined shape followed by a state command before its execute",
       job({page({cat({define(1), rectangle(10, 20, 30, 40), kRop, execute(1)})})}),
       "define object 1 at 00000040 is not executed right after the command it defines, but followed by raster "
       "operation"},
      {"a defined shape never executed", job({page({cat({define(1), rectangle(10, 20, 30, 40)})})}),
       "is not executed right after the command it defines, but followed by band end"},
      {"a shape drawn without a define", job({page({rectangle(10, 20, 30, 40)})}), "rectangle without a define"},
      {"text drawn without a define", job({page({cat({kFont, kSelectFont, kText})})}),
       "character, downloaded font without a define"},
      {"a rectangle right of its right edge", job({page({cat({define(1), rectangle(31, 20, 30, 40), execute(1)})})}),
       "rectangle corners out of order: (31,20) to (30,40)"},
      {"a rectangle below its bottom edge", job({page({cat({define(1), rectangle(10, 41, 30, 40), execute(1)})})}),
       "rectangle corners out of order: (10,41) to (30,40)"},
      {"an open polygon filled", job({page({cat({define(1), polygon(1, false, {{0, 0}, {9, 0}, {9, 9}}), execute(1)})})}),
       "open polygon (closed flag 0) with paint code 1: an open figure is only outlined (paint code 0)"},
      {"an open polygon filled and outlined",
       job({page({cat({define(1), polygon(4, false, {{0, 0}, {9, 0}, {9, 9}}), execute(1)})})}),
       "open polygon (closed flag 0) with paint code 4"},
      {"an open polygon as a clip", job({page({cat({define(1), polygon(5, false, {{0, 0}, {9, 0}, {9, 9}}), execute(1)})})}),
       "open polygon (closed flag 0) with paint code 5"},
      // The pattern cache.
      {"a pattern select of a slot never downloaded", job({page({{0x67, 0x05, 0x00}})}),
       "pattern select 5: not downloaded"},
      {"a pattern select after the patterns were deleted", job({page({cat({pattern(1), kPatternDelete, kSelectPattern1})})}),
       "pattern select 1: not downloaded"},
      {"a pattern select of the page before's download", job({page({pattern(1)}), page({kSelectPattern1})}),
       "pattern select 1: not downloaded"},
      {"a pattern delete naming a slot", job({page({cat({pattern(3), {0x67, 0x03, 0x01}})})}),
       "pattern select mode 1 with slot 3: only slot 0 deletes"},
      // The font cache.
      {"a font select of a font never defined", job({page({{0x60, 0x00, 0x02, 0x00}})}), "font select 2: not defined"},
      {"a font select after the fonts were deleted", job({page({cat({kFont, {0x60, 0x00, 0x00, 0x01}, kSelectFont})})}),
       "font select 1: not defined"},
      {"a glyph download with no font selected", job({page({cat({kFont, glyph()})})}), "download glyph with no font selected"},
      {"text with no font selected", job({page({cat({kFont, define(1), kText, execute(1)})})}),
       "character, downloaded font with no font selected"},
      {"a font delete naming a font", job({page({cat({kFont, {0x60, 0x00, 0x01, 0x01}})})}),
       "font select mode 1 with font 1: only font 0 deletes"},
      {"a font turned by other than a quarter", job({page({{0x61, 0x01, 0xC2, 0x00, 0x01}})}),
       "font rotation 450 is not 0, 900, 1800 or 2700"},
      // Collated copies.
      {"collated copies that differ", cat({job({page({shape(1)})}), job({page({shape(1), {}})})}),
       "copy 2 repeats the job header of copy 1 but not the rest of it"},
      {"collated copies whose header asks for two copies",
       cat({job({page({{}})}, job_header("job", 2)), job({page({{}})}, job_header("job", 2))}),
       "collated copies whose job header asks for 2 copies"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const qumoc::Stream stream = qumoc::decode_stream(c.stream);
    // The count is checked first. ASSERT_EQ ends the whole test on a mismatch, so cases after a
    // failing one are not run.
    ASSERT_EQ(stream.problems.size(), c.problems) << listing(stream);
    for (const qumoc::Problem& p : stream.problems) {
      // Every problem must be of the structure kind, not only the one the case names.
      EXPECT_EQ(qumoc::problem_kind_name(p.kind), "bad structure") << p.message;
    }
    bool found = false;
    // The expected text may appear in any of the problems, not only in the first.
    for (const qumoc::Problem& p : stream.problems) found = found || p.message.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << listing(stream);
  }
}

}  // namespace
