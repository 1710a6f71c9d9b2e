// The platform's clock: the host's local time, unless a test has frozen it.
#include <winplat/ddi.h>
#include <winplat/testing/engine.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>

namespace {

// When frozen is set, EngQueryLocalTime returns it unchanged; when empty, it reads the host clock.
// The mutex orders set_local_time against readers.
struct Clock {
  std::mutex mutex;
  std::optional<ENG_TIME_FIELDS> frozen;
};

Clock& platform_clock() {
  static Clock clock;
  return clock;
}

// tm_year counts from 1900 and tm_mon from 0, which is why 1900 and 1 are added. Milliseconds are
// the remainder of epoch milliseconds, and a negative remainder (a time before the epoch) becomes
// 0.
ENG_TIME_FIELDS host_local_time() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  ENG_TIME_FIELDS fields{};
  fields.usYear = static_cast<USHORT>(local.tm_year + 1900);
  fields.usMonth = static_cast<USHORT>(local.tm_mon + 1);
  fields.usDay = static_cast<USHORT>(local.tm_mday);
  fields.usHour = static_cast<USHORT>(local.tm_hour);
  fields.usMinute = static_cast<USHORT>(local.tm_min);
  fields.usSecond = static_cast<USHORT>(local.tm_sec);
  fields.usMilliseconds = static_cast<USHORT>(milliseconds < 0 ? 0 : milliseconds);
  fields.usWeekday = static_cast<USHORT>(local.tm_wday);
  return fields;
}

}  // namespace

namespace winplat::testing {

// Passing std::nullopt unfreezes the clock, so later queries follow the host again.
WINPLAT_EXPORT void set_local_time(std::optional<ENG_TIME_FIELDS> time) {
  Clock& clock = platform_clock();
  const std::lock_guard lock(clock.mutex);
  clock.frozen = time;
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT VOID APIENTRY EngQueryLocalTime(PENG_TIME_FIELDS ptf) {
  // A null destination is ignored without setting an error.
  if (ptf == nullptr) return;
  Clock& clock = platform_clock();
  const std::lock_guard lock(clock.mutex);
  *ptf = clock.frozen ? *clock.frozen : host_local_time();
}
