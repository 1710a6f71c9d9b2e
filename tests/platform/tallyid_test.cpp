// The job-tracking library stand-in, loaded from the system directory as the graphics driver loads
// it, in each of the answers a test can set.
#include "platform/platform_test_support.h"

#include "../outside/tallyid/tallyid.h"

#include <winplat/loader.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/tallyid.h>

#include <algorithm>
#include <string>

namespace {

using winplat::proc_cast;
using winplat::testing::TallyAnswer;

constexpr DWORD capacity = 22;  // what the driver offers

class TallyIdTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override { winplat::testing::set_local_time(ENG_TIME_FIELDS{2005, 3, 12, 9, 5, 7, 0, 6}); }
  void TearDown() override { winplat::testing::set_local_time(std::nullopt); }

  std::u16string library_path() const {
    WCHAR folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::u16string(folder, length) + u"\\TallyID.DLL";
  }
};

// What one call answered: the length and the bytes of a 32-byte buffer prefilled with 0x5A.
struct Answer {
  int result = 0;
  DWORD length = 0;
  std::string buffer;
};

Answer call(PFN_TIMakeTallyID make) {
  Answer answer;
  char buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), '\x5A');
  answer.length = capacity;
  answer.result = make(0, buffer, &answer.length);
  answer.buffer.assign(buffer, sizeof buffer);
  return answer;
}

TEST_F(TallyIdTest, EachAnswerAsSet) {
  struct Case {
    const char* name;
    TallyAnswer answer;
    DWORD length;
    std::string text;  // the first `length` bytes (or capacity bytes when the length is above it)
  };
  const Case cases[] = {
      {"normal", TallyAnswer::Normal, 20, "TI200503120905070000"},
      {"empty", TallyAnswer::Empty, 0, ""},
      {"too long", TallyAnswer::TooLong, capacity + 8, std::string(capacity, 'X')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(winplat::testing::install_tallyid(root_, c.answer));
    HMODULE library = LoadLibraryW(library_path().c_str());
    ASSERT_NE(library, nullptr) << GetLastError();
    const auto make = proc_cast<PFN_TIMakeTallyID>(GetProcAddress(library, "TIMakeTallyID"));
    ASSERT_NE(make, nullptr);
    const Answer answer = call(make);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.length, c.length);
    const std::size_t shown = std::min<std::size_t>(answer.length, capacity);
    EXPECT_EQ(answer.buffer.substr(0, shown), c.text);
    // Never a byte past the capacity, whatever length is claimed.
    EXPECT_EQ(answer.buffer.substr(capacity), std::string(32 - capacity, '\x5A'));
    if (c.length < capacity) {
      EXPECT_EQ(answer.buffer[c.length], '\0');
    }
    FreeLibrary(library);
  }
}

TEST_F(TallyIdTest, NormalIdsCountUpPerMachine) {
  ASSERT_TRUE(winplat::testing::install_tallyid(root_, TallyAnswer::Normal));
  HMODULE library = LoadLibraryW(library_path().c_str());
  ASSERT_NE(library, nullptr);
  const auto make = proc_cast<PFN_TIMakeTallyID>(GetProcAddress(library, "TIMakeTallyID"));
  ASSERT_NE(make, nullptr);
  EXPECT_EQ(call(make).buffer.substr(16, 4), "0000");
  EXPECT_EQ(call(make).buffer.substr(16, 4), "0001");
  // A small buffer gets the front of the ID, unterminated, and its own length.
  char small[8] = {};
  DWORD length = 5;
  EXPECT_EQ(make(0, small, &length), 0);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(small, 5), "TI200");
  EXPECT_EQ(make(0, nullptr, &length), -1);
  FreeLibrary(library);
}

TEST_F(TallyIdTest, MissingExportOrLibrary) {
  ASSERT_TRUE(winplat::testing::install_tallyid(root_, TallyAnswer::MissingExport));
  HMODULE library = LoadLibraryW(library_path().c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetProcAddress(library, "TIMakeTallyID"), nullptr);
  FreeLibrary(library);

  ASSERT_TRUE(winplat::testing::install_tallyid(root_, TallyAnswer::NotInstalled));
  SetLastError(platform_test::sentinel_error);
  EXPECT_EQ(LoadLibraryW(library_path().c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
