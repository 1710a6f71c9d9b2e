// Tests of the attribute decoder: the bytes the graphics driver makes for a job and for pages of
// each block length, read back item by item, and damaged bytes reported, never read past.
#include "qumoc/attributes.h"
#include "qumoc/decoder.h"
#include "qumoc/listing.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qumoc_test::Bytes;
using qumoc_test::be16;
using qumoc_test::cat;
using qumoc_test::framed;

// Copies each character into a byte vector. Callers that need a zero byte build the string with an
// explicit length, so the zero is kept instead of ending the text.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Renders with an empty second argument, so each expected line starts with the item's letter and
// has no prefix.
std::string listed(const qumoc::AttributeDecoding& decoding) { return qumoc::render_attributes(decoding, ""); }

TEST(AttributesTest, JobItems) {
  // Length 8 keeps the zero byte of "m". Splitting "\x08" "abcdefgh" stops the hex escape from
  // taking in the following hex letters. The u item carries three counted fields: 8 bytes of user,
  // 4 of code and 14 (0x0E) digits of time. T carries 20 (0x14) bytes of ID.
  const Bytes job = bytes_of(std::string("m\x00\x80s\x09p\x0Fw", 8) + "u\x08" "abcdefgh\x04" "1234\x0E" "20050312090507" +
                             "USWT\x14TI200503120905070000Rrd");
  const qumoc::AttributeDecoding decoding = qumoc::decode_job_attributes(job);
  EXPECT_EQ(listed(decoding),
            "m: memory 128 MB\n"
            "s: finishing 9 (staple kind 6 at edge 5)\n"
            "p: planes 0x0F (black, cyan, magenta, yellow)\n"
            "w: option w\n"
            "u: user \"abcdefgh\", code \"1234\", time 2005-03-12 09:05:07\n"
            "U: output option U\n"
            "SW: service option SW\n"
            "T: tracking ID \"TI200503120905070000\"\n"
            "R: option R\n"
            "r: reverse order\n"
            "d: binding table 1\n");
}

// A code of length 0 lists as "none" and a tracking ID of length 0 as "empty". Planes 0x01 is
// black alone, and no bytes give an empty listing.
TEST(AttributesTest, JobItemEdgeValues) {
  EXPECT_EQ(listed(qumoc::decode_job_attributes(bytes_of(std::string("u\x01?\x00\x0E", 5) + "20050312090507"))),
            "u: user \"?\", code none, time 2005-03-12 09:05:07\n");
  EXPECT_EQ(listed(qumoc::decode_job_attributes(bytes_of(std::string("T\x00p\x01", 4)))),
            "T: tracking ID empty\np: planes 0x01 (black only)\n");
  EXPECT_EQ(listed(qumoc::decode_job_attributes({})), "");
}

// The first 10 bytes of a page block are fixed. The area byte (index 5) decides what follows: area
// 3 adds 4 bytes of margins, and area 4 adds margins and a 4-byte page size. Any remaining bytes
// are items.
TEST(AttributesTest, PageBlocks) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  // In "short" the image is read big-endian from bytes 6 to 9: 0x1234 = 4660 and 0x0567 = 1383. In
  // "user size with items" the page is 0x1360 = 4960 by 0x1B67 = 7015, and the items start at byte
  // 18.
  const std::vector<Case> cases = {
      {"short",
       {1, 0, 2, 3, 0, 1, 0x12, 0x34, 0x05, 0x67},
       "block: save toner 1, smoothing 2, true grey 3, dither 0 (type 259), area 1, image 4660 x 1383\n"},
      {"margins",
       {0, 0, 0, 0, 4, 3, 0, 10, 0, 20, 0, 1, 0, 2},
       "block: save toner 0, smoothing 0, true grey 0, dither 4 (other), area 3, image 10 x 20, margins 1 x 2\n"},
      {"user size with items",
       {0, 0, 0, 0, 2, 4, 0, 10, 0, 20, 0, 1, 0, 2, 0x13, 0x60, 0x1B, 0x67, 'c', 'o', 'd', 1, 0, 7, 0, 9, 'T', 2,
        'I', 'D'},
       "block: save toner 0, smoothing 0, true grey 0, dither 2 (type 260), area 4, image 10 x 20, margins 1 x 2, "
       "page 4960 x 7015 dots\n"
       "c: dither 262 replaced\n"
       "o: option o\n"
       "d: two-sided, binding 1 (binding 3), margins 7, 9\n"
       "T: tracking ID \"ID\"\n"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(qumoc::decode_page_attributes(c.bytes)), c.expected);
  }
}

// Items decoded before the damage are still listed, as in "unknown letter" and "duplex cut". The
// damage itself ends the listing with a "!" line. A time of the wrong length is instead listed
// escaped and flagged.
TEST(AttributesTest, DamagedBytes) {
  struct Case {
    const char* name;
    bool job;
    Bytes bytes;
    std::string expected;
  };
  // "margins cut" has 11 bytes where area 3 needs 14. "page size cut" has 15 where area 4 needs
  // 18. "ID longer than the bytes" claims 5 bytes but has 1.
  const std::vector<Case> cases = {
      {"memory cut", true, {'m', 0}, "! item \"m\" at byte 0 runs past the end of the attribute bytes\n"},
      {"unknown letter", true, {'w', 'Q'}, "w: option w\n! unknown job item 0x51 at byte 1\n"},
      {"S without W", true, {'S', 'X'}, "! item \"S\" at byte 0 is not followed by \"W\"\n"},
      {"ID longer than the bytes", true, {'T', 5, 'a'},
       "! item \"T\" at byte 0 runs past the end of the attribute bytes\n"},
      {"user time cut", true, bytes_of(std::string("u\x01?\x00\x0E" "2005", 9)),
       "! item \"u\" at byte 0 runs past the end of the attribute bytes\n"},
      {"time not 14 digits", true, bytes_of(std::string("u\x01?\x00\x02" "\x01Z", 7)),
       "u: user \"?\", code none, time \"\\x01Z\" (not 14 digits)\n"},
      {"page block short", false, {0, 0, 0}, "! the page block needs at least 10 bytes\n"},
      {"margins cut", false, {0, 0, 0, 0, 0, 3, 0, 1, 0, 2, 0},
       "! the page block of area 3 ends inside its margins\n"},
      {"page size cut", false, {0, 0, 0, 0, 0, 4, 0, 1, 0, 2, 0, 0, 0, 0, 1},
       "! the page block of area 4 ends inside its page size\n"},
      {"duplex cut", false, {0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 'd', 1, 0},
       "block: save toner 0, smoothing 0, true grey 0, dither 0 (type 259), area 0, image 1 x 2\n"
       "! item \"d\" at byte 10 runs past the end of the attribute bytes\n"},
      {"unknown page item", false, {0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 'm'},
       "block: save toner 0, smoothing 0, true grey 0, dither 0 (type 259), area 0, image 1 x 2\n"
       "! unknown page item 0x6D at byte 10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The job flag chooses which decoder reads the case's bytes.
    const qumoc::AttributeDecoding decoding =
        c.job ? qumoc::decode_job_attributes(c.bytes) : qumoc::decode_page_attributes(c.bytes);
    EXPECT_EQ(listed(decoding), c.expected);
  }
}

// The listing shows the items under the job header and each page start from the object detail on.
TEST(AttributesTest, ListingShowsItems) {
  // 0x0040 gives "memory 64 MB".
  const Bytes job_attributes = {'m', 0x00, 0x40, 'r'};
  // Dither byte 4 lists as "(other)" and area 0 adds no margins, so 'o' at byte 10 is the first
  // item.
  const Bytes page_attributes = {0, 0, 0, 0, 4, 0, 0, 1, 0, 2, 'o'};
  // Each attribute run is preceded by its size from be16, which lets the decoder find where the
  // attributes start and end.
  const Bytes stream_bytes = framed(cat({
      {0xD0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, Bytes(32, 0), be16(job_attributes.size()), job_attributes,
      {0xD2, 0x05, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00}, be16(page_attributes.size()), page_attributes,
      {0xD4},
  }));
  const qumoc::Stream stream = qumoc::decode_stream(stream_bytes, {.structure = false});  // a page without bands
  // Stops the test if decoding reported problems, so the searches below run on a whole decode.
  ASSERT_TRUE(stream.problems.empty());
  // At object detail, attribute lines carry an "attribute " prefix; on failure the full listing is
  // printed.
  const std::string objects = qumoc::make_listing(stream, {.detail = qumoc::Detail::Objects}).text;
  EXPECT_NE(objects.find("attribute m: memory 64 MB\n"), std::string::npos) << objects;
  EXPECT_NE(objects.find("attribute r: reverse order\n"), std::string::npos) << objects;
  EXPECT_NE(objects.find("attribute block: save toner 0, smoothing 0, true grey 0, dither 4 (other), area 0, "
                         "image 1 x 2\n"),
            std::string::npos)
      << objects;
  EXPECT_NE(objects.find("attribute o: option o\n"), std::string::npos) << objects;
  // The listing with default options must not show attribute items.
  const std::string commands = qumoc::make_listing(stream, {}).text;
  EXPECT_EQ(commands.find("attribute m:"), std::string::npos) << commands;
}

}  // namespace
