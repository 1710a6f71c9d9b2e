// The driver's DEVMODE: the validity test, the watermark colour and the text members. The
// layout itself is pinned at compile time beside the record's declaration.
#include "rules/driver_devmode.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using uirules::IsValidDriverDevmode;
using uirules::is_valid_driver_devmode_record;

// A record that passes the validity test: the header values, both signature bytes, a model
// tag and a layout version; everything else zero.
std::unique_ptr<DRIVER_DEVMODE> valid_record(const char* tag = "mt03") {
  // The memset clears every byte, padding included, so any field the lines below leave alone reads
  // as zero. The validity test is therefore judged only on the values set here.
  auto record = std::make_unique<DRIVER_DEVMODE>();
  std::memset(record.get(), 0, sizeof(DRIVER_DEVMODE));
  // Each header value is the only one the validity test accepts, and the cases below refuse one
  // step either side of it. The header claims dmSize 220 plus dmDriverExtra 2596, which is 2816
  // bytes, the full length the byte-span tests hand over.
  record->dmSpecVersion = 0x401;
  record->dmDriverVersion = 0x400;
  record->dmSize = 220;
  record->dmDriverExtra = 2596;
  // Both signature bytes must be exactly 1. The cases refuse 0, 2 and 0xFF in either byte.
  record->dmpSignature[0] = 1;
  record->dmpSignature[1] = 1;
  // Exactly four bytes are copied, with no terminator, so the tag argument must supply at least
  // four bytes. The table accepts mt01 to mt09 and refuses mt00, mt10, upper case and zero-padded
  // tags.
  std::memcpy(record->dmpModelTag, tag, 4);
  // The table accepts 776 and 257 and refuses 0, 775, 258 and 0x0803.
  record->dmpLayoutVersion = 776;
  return record;
}

// Memory whose last usable byte is followed by an inaccessible page: reading one byte past
// the end faults.
class GuardedBuffer {
 public:
  // Two pages are mapped and the second is made inaccessible. The caller's size bytes are then
  // placed flush against that second page. If mmap fails, mapping_ stays null and data() returns
  // null, which every test checks before writing.
  explicit GuardedBuffer(std::size_t size) : size_(size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    mapping_ = static_cast<BYTE*>(
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapping_ == MAP_FAILED) mapping_ = nullptr;
    if (mapping_ != nullptr) mprotect(mapping_ + page_, page_, PROT_NONE);
  }
  ~GuardedBuffer() {
    // The length must match the 2 * page_ that was mapped, so that both pages are released
    // together.
    if (mapping_ != nullptr) munmap(mapping_, 2 * page_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // The buffer ends exactly at the guard page. For example, with a 4096-byte page and size 220,
  // data() is mapping_ + 3876, so byte 219 is the last readable one. With size 0, data() is the
  // guard page itself, so any read faults.
  BYTE* data() const { return mapping_ == nullptr ? nullptr : mapping_ + page_ - size_; }

 private:
  std::size_t size_;
  std::size_t page_ = 0;
  BYTE* mapping_ = nullptr;
};

// Each case starts from a fresh valid record, changes one thing, and expects the same verdict from
// both the typed entry point and the byte-span one.
TEST(DriverDevmodeValidityTest, EachTestedFieldDecides) {
  struct Case {
    const char* name;
    std::function<void(DRIVER_DEVMODE&)> change;
    BOOL valid;
  };
  // Builds a mutator that overwrites the four tag bytes. "mt3\0" and "\0\0\0\0" still supply four
  // bytes, so the copy stays within the literal.
  auto tag = [](const char* text) { return [text](DRIVER_DEVMODE& dm) { std::memcpy(dm.dmpModelTag, text, 4); }; };
  const Case cases[] = {
      {"as built", [](DRIVER_DEVMODE&) {}, TRUE},
      {"dmSpecVersion 0x400", [](DRIVER_DEVMODE& dm) { dm.dmSpecVersion = 0x400; }, FALSE},
      {"dmSpecVersion 0x402", [](DRIVER_DEVMODE& dm) { dm.dmSpecVersion = 0x402; }, FALSE},
      {"driver version 0x401", [](DRIVER_DEVMODE& dm) { dm.dmDriverVersion = 0x401; }, FALSE},
      {"driver version 0x300", [](DRIVER_DEVMODE& dm) { dm.dmDriverVersion = 0x300; }, FALSE},
      {"size 0", [](DRIVER_DEVMODE& dm) { dm.dmSize = 0; }, FALSE},
      {"size 219", [](DRIVER_DEVMODE& dm) { dm.dmSize = 219; }, FALSE},
      {"size 221", [](DRIVER_DEVMODE& dm) { dm.dmSize = 221; }, FALSE},
      {"extra 0", [](DRIVER_DEVMODE& dm) { dm.dmDriverExtra = 0; }, FALSE},
      {"extra 2595", [](DRIVER_DEVMODE& dm) { dm.dmDriverExtra = 2595; }, FALSE},
      {"extra 2597", [](DRIVER_DEVMODE& dm) { dm.dmDriverExtra = 2597; }, FALSE},
      {"signature byte 0 is 0", [](DRIVER_DEVMODE& dm) { dm.dmpSignature[0] = 0; }, FALSE},
      {"signature byte 1 is 0", [](DRIVER_DEVMODE& dm) { dm.dmpSignature[1] = 0; }, FALSE},
      {"signature byte 0 is 2", [](DRIVER_DEVMODE& dm) { dm.dmpSignature[0] = 2; }, FALSE},
      {"signature byte 1 is 0xFF", [](DRIVER_DEVMODE& dm) { dm.dmpSignature[1] = 0xFF; }, FALSE},
      {"both signature bytes 0", [](DRIVER_DEVMODE& dm) { dm.dmpSignature[0] = dm.dmpSignature[1] = 0; }, FALSE},
      {"tag mt01", tag("mt01"), TRUE},
      {"tag mt02", tag("mt02"), TRUE},
      {"tag mt04", tag("mt04"), TRUE},
      {"tag mt05", tag("mt05"), TRUE},
      {"tag mt06", tag("mt06"), TRUE},
      {"tag mt07", tag("mt07"), TRUE},
      {"tag mt08", tag("mt08"), TRUE},
      {"tag mt09", tag("mt09"), TRUE},
      {"tag mt00", tag("mt00"), FALSE},
      {"tag mt10", tag("mt10"), FALSE},
      {"tag MT03", tag("MT03"), FALSE},
      {"tag mt3 and a zero", tag("mt3\0"), FALSE},
      {"no tag", tag("\0\0\0\0"), FALSE},
      {"layout 257", [](DRIVER_DEVMODE& dm) { dm.dmpLayoutVersion = 257; }, TRUE},
      {"layout 0", [](DRIVER_DEVMODE& dm) { dm.dmpLayoutVersion = 0; }, FALSE},
      {"layout 775", [](DRIVER_DEVMODE& dm) { dm.dmpLayoutVersion = 775; }, FALSE},
      {"layout 258", [](DRIVER_DEVMODE& dm) { dm.dmpLayoutVersion = 258; }, FALSE},
      {"layout 0x0803", [](DRIVER_DEVMODE& dm) { dm.dmpLayoutVersion = 0x0803; }, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = valid_record();
    c.change(*record);
    EXPECT_EQ(IsValidDriverDevmode(record.get()), c.valid);
    // The full record length is passed here, so only the changed field can make the byte-span form
    // refuse.
    EXPECT_EQ(is_valid_driver_devmode_record(reinterpret_cast<const BYTE*>(record.get()), sizeof(DRIVER_DEVMODE)),
              c.valid);
  }
  EXPECT_EQ(IsValidDriverDevmode(nullptr), FALSE);
  // 2816 is the whole record's length, so the null pointer is the only thing wrong in this call.
  EXPECT_EQ(is_valid_driver_devmode_record(nullptr, 2816), FALSE);
}

// A record with dmDriverExtra 0 sits in exactly 220 bytes ahead of the guard page. Both calls must
// refuse it, and neither may read byte 220, because that read would fault and end the test
// program.
TEST(DriverDevmodeValidityTest, PublicOnlyRecordIsReadNoFurtherThanItsEnd) {
  GuardedBuffer buffer(220);
  ASSERT_NE(buffer.data(), nullptr);
  auto record = valid_record();
  record->dmDriverExtra = 0;
  std::memcpy(buffer.data(), record.get(), 220);
  EXPECT_EQ(IsValidDriverDevmode(reinterpret_cast<const DRIVER_DEVMODE*>(buffer.data())), FALSE);
  EXPECT_EQ(is_valid_driver_devmode_record(buffer.data(), 220), FALSE);
}

TEST(DriverDevmodeValidityTest, RecordShorterThanItsHeaderClaimsIsRefused) {
  // Every header value right, but only the public part (or less) arrived.
  const auto record = valid_record();
  // Every size is below the 2816 bytes the header claims (220 + 2596). The copy stops at that size
  // against the guard page, so the byte-span check must refuse from the length alone, without
  // reading further.
  for (const std::size_t size : {std::size_t{0}, std::size_t{71}, std::size_t{72}, std::size_t{220},
                                 std::size_t{1004}, std::size_t{2815}}) {
    SCOPED_TRACE(size);
    GuardedBuffer buffer(size);
    ASSERT_NE(buffer.data(), nullptr);
    std::memcpy(buffer.data(), record.get(), size);
    EXPECT_EQ(is_valid_driver_devmode_record(buffer.data(), size), FALSE);
  }
  GuardedBuffer whole(2816);
  std::memcpy(whole.data(), record.get(), 2816);
  EXPECT_EQ(is_valid_driver_devmode_record(whole.data(), 2816), TRUE);
  // Only a buffer of the full claimed length is accepted. The typed form then reads all 2816 bytes
  // without touching the guard page.
  EXPECT_EQ(IsValidDriverDevmode(reinterpret_cast<const DRIVER_DEVMODE*>(whole.data())), TRUE);
}

// The expected colours are in 0x00BBGGRR order: index 1 (red) is 0x0000FF and index 3 (blue) is
// 0xFF0000. At density 128, a 0x00 channel becomes 0x7F while a 0xFF channel stays 0xFF. Density 0
// gives white whatever the colour, and indices 7 and 255 fall back to black.
TEST(WatermarkColorTest, BaseColourLightenedByDensity) {
  struct Case {
    BYTE index;
    DWORD density_255;  // the pure base colour
    DWORD density_128;
    DWORD density_0;    // white whatever the colour
  };
  const Case cases[] = {
      {0, 0x000000, 0x7F7F7F, 0xFFFFFF},  // black
      {1, 0x0000FF, 0x7F7FFF, 0xFFFFFF},  // red
      {2, 0x00FF00, 0x7FFF7F, 0xFFFFFF},  // green
      {3, 0xFF0000, 0xFF7F7F, 0xFFFFFF},  // blue
      {4, 0xFFFF00, 0xFFFF7F, 0xFFFFFF},  // cyan
      {5, 0xFF00FF, 0xFF7FFF, 0xFFFFFF},  // magenta
      {6, 0x00FFFF, 0x7FFFFF, 0xFFFFFF},  // yellow
      {7, 0x000000, 0x7F7F7F, 0xFFFFFF},  // out of range: black
      {255, 0x000000, 0x7F7F7F, 0xFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    EXPECT_EQ(uirules::watermark_color(c.index, 255), c.density_255);
    EXPECT_EQ(uirules::watermark_color(c.index, 128), c.density_128);
    EXPECT_EQ(uirules::watermark_color(c.index, 0), c.density_0);
  }
}

// The member lengths follow from the expectations below: dmpUserName holds 32 units and
// dmpOverlayFile holds 260. Each is filled with no zero, so a correct copy or cut keeps length
// minus one units and writes the terminator into the last unit.
TEST(DevmodeTextTest, UnterminatedMembersAreCutAtTheirLastUnit) {
  // An outside record that fills every text member to the brim. dmpUserName is the last
  // member, so a reader of it would run off the end of the record.
  GuardedBuffer buffer(sizeof(DRIVER_DEVMODE));
  ASSERT_NE(buffer.data(), nullptr);
  auto* outside = reinterpret_cast<DRIVER_DEVMODE*>(buffer.data());
  std::memset(outside, 0, sizeof(DRIVER_DEVMODE));
  // std::begin and std::end work on the arrays themselves, so every unit of each member is
  // overwritten.
  auto fill = [](auto& field) { std::fill(std::begin(field), std::end(field), u'x'); };
  fill(outside->dmpStampUserText);
  fill(outside->dmpStampDateText);
  fill(outside->dmpUserCodeString);
  fill(outside->dmpOverlayFile);
  fill(outside->dmpUserId);
  fill(outside->dmpDriverDir);
  fill(outside->dmpUserName);

  auto ours = valid_record();
  // The source lies in the guarded buffer, so copying past dmpUserName's last unit would fault.
  // The 31-unit result shows the copy was cut and terminated within the member.
  uirules::copy_text_member(ours->dmpUserName, outside->dmpUserName);
  uirules::copy_text_member(ours->dmpOverlayFile, outside->dmpOverlayFile);
  EXPECT_EQ(std::u16string(ours->dmpUserName), std::u16string(31, u'x'));
  EXPECT_EQ(std::u16string(ours->dmpOverlayFile), std::u16string(259, u'x'));

  // Cuts each member of the outside record in place. This is what makes the std::u16string
  // constructions below, which read up to a zero, stop inside each member.
  uirules::terminate_text_members(outside);
  EXPECT_EQ(std::u16string(outside->dmpStampUserText), std::u16string(31, u'x'));
  EXPECT_EQ(std::u16string(outside->dmpStampDateText), std::u16string(39, u'x'));
  EXPECT_EQ(std::u16string(outside->dmpUserCodeString), std::u16string(15, u'x'));
  EXPECT_EQ(std::u16string(outside->dmpOverlayFile), std::u16string(259, u'x'));
  EXPECT_EQ(std::u16string(outside->dmpUserId), std::u16string(15, u'x'));
  EXPECT_EQ(std::u16string(outside->dmpDriverDir), std::u16string(259, u'x'));
  EXPECT_EQ(std::u16string(outside->dmpUserName), std::u16string(31, u'x'));
}

// The sample name is shorter than the member, and the zero-filled record from valid_record
// supplies its terminator.
TEST(DevmodeTextTest, TerminatedMembersAreCopiedAsTheyAre) {
  auto outside = valid_record();
  std::u16string name = u"Jane Doe";
  std::copy(name.begin(), name.end(), outside->dmpUserName);
  auto ours = valid_record();
  // Filling the destination with '#' means the comparison below passes only if the copy also
  // writes the zero after the name. Otherwise the string would run on into the '#' units.
  std::fill(std::begin(ours->dmpUserName), std::end(ours->dmpUserName), u'#');
  uirules::copy_text_member(ours->dmpUserName, outside->dmpUserName);
  EXPECT_EQ(std::u16string(ours->dmpUserName), name);

  // A member that already holds a zero before its last unit keeps its whole text.
  uirules::terminate_text_members(outside.get());
  EXPECT_EQ(std::u16string(outside->dmpUserName), name);
}

}  // namespace
