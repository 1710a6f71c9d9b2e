// TallyID.DLL, the outside job-tracking library: answers each request with an ID made of the local
// time and a counter kept per machine. tallyid.ini beside it, section [TallyID], tells it how to
// answer: Answer=normal (the default), empty, or overlong (a length above the capacity, as a faulty
// build of the library did; the bytes written still stay inside it).
#include "tallyid.h"

#include <winplat/ddi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD overlong_excess = 8;

std::u16string settings_file() {
  WCHAR folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(folder, length) + u"\\tallyid.ini";
}

std::u16string read_answer(const std::u16string& file) {
  WCHAR answer[32] = {};
  GetPrivateProfileStringW(u"TallyID", u"Answer", u"normal", answer, 32, file.c_str());
  return answer;
}

// The next number of this machine's counter, kept in the settings file.
unsigned take_counter(const std::u16string& file) {
  const UINT counter = GetPrivateProfileIntW(u"TallyID", u"Counter", 0, file.c_str()) % 10000;
  const std::string next = std::to_string((counter + 1) % 10000);
  const std::u16string text(next.begin(), next.end());
  WritePrivateProfileStringW(u"TallyID", u"Counter", text.c_str(), file.c_str());
  return counter;
}

int make_tally_id(LPSTR id, LPDWORD length) {
  if (id == nullptr || length == nullptr) return -1;
  const DWORD capacity = *length;
  const std::u16string file = settings_file();
  const std::u16string answer = read_answer(file);
  if (answer == u"empty") {
    *length = 0;
    if (capacity > 0) id[0] = 0;
    return 0;
  }
  if (answer == u"overlong") {
    for (DWORD i = 0; i < capacity; ++i) id[i] = 'X';
    *length = capacity + overlong_excess;
    return 0;
  }
  ENG_TIME_FIELDS now{};
  EngQueryLocalTime(&now);
  char text[32] = {};
  const int written = std::snprintf(text, sizeof text, "TI%04u%02u%02u%02u%02u%02u%04u", now.usYear, now.usMonth,
                                    now.usDay, now.usHour, now.usMinute, now.usSecond, take_counter(file));
  DWORD size = written > 0 ? static_cast<DWORD>(written) : 0;
  if (size > capacity) size = capacity;
  for (DWORD i = 0; i < size; ++i) id[i] = text[i];
  if (size < capacity) id[size] = 0;
  *length = size;
  return 0;
}

}  // namespace

#ifndef TALLYID_WITHOUT_EXPORT
DLLEXPORT int WINAPI TIMakeTallyID(DWORD dwFlags, LPSTR pszId, LPDWORD pcbId) {
  (void)dwFlags;
  return make_tally_id(pszId, pcbId);
}
#else
// The export is left out; the function stays, under a name nobody looks up.
DLLEXPORT int WINAPI TIMakeTallyIDMissing(DWORD dwFlags, LPSTR pszId, LPDWORD pcbId) {
  (void)dwFlags;
  return make_tally_id(pszId, pcbId);
}
#endif
