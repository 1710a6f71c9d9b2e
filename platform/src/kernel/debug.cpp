// Debug output: DbgPrint formats its message, keeps it for tests to read and, when
// WINPLAT_DEBUG_STDERR is set, echoes it to standard error.
//
// The formatting is our own rather than vsnprintf's, because the system's conventions
// differ from the host's: WCHAR strings are UTF-16 (not wchar_t), and %lu, %ld, %lx mean the
// OS's 32-bit LONG and DWORD, where the host's long is 64-bit.
#include "kernel/debug.h"

#include "common/text.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace winplat::debug {

namespace {

// Guards against a width or precision that would make one message gigabytes long.
constexpr int largest_field = 4096;

// The size prefix of a conversion. Long and Wide fall to the default cases of append_signed and
// append_unsigned, so they read a 32-bit int, as the OS's LONG and DWORD are, rather than the
// host's 64-bit long.
enum class Size { Default, Char, Short, Long, LongLong, Pointer, Wide };

// One parsed conversion. A width or precision of -1 means none was given, and type is the
// conversion character that ends it.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  char type = 0;
};

// What DbgPrint wrote, the newest `captured_limit` messages: a long-lived process that writes at
// every job must not grow without end for a log only tests read.
constexpr std::size_t captured_limit = 4096;

// The mutex guards lines; every reader and writer below takes it before touching the deque.
struct Captured {
  std::mutex mutex;
  std::deque<std::string> lines;
};

Captured& captured() {
  static Captured log;
  return log;
}

// Formats one numeric conversion through the host's printf with an explicit host size.
template <typename Value>
void append_number(std::string& out, const Conversion& conversion, const char* host_size, Value value) {
  // The host spec is rebuilt from the parsed parts, with host_size in place of the format's own
  // size. For example, "%08lx" becomes "%08x", so a 32-bit value is never read as a host long.
  std::string spec = "%" + conversion.flags;
  if (conversion.width >= 0) spec += std::to_string(conversion.width);
  if (conversion.precision >= 0) spec += "." + std::to_string(conversion.precision);
  spec += host_size;
  spec += conversion.type;
  // The first call only measures. A length of zero or less (empty output or a host error) appends
  // nothing, and the second call writes into room that includes the terminator, which resize then
  // drops.
  const int length = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), spec.c_str(), value);
  text.resize(static_cast<std::size_t>(length));
  out += text;
}

// The padding counts characters in the source's units rather than UTF-8 bytes, so wide text pads
// by UTF-16 units. Only spaces are used, and a width no larger than the text adds nothing.
void append_padded(std::string& out, const Conversion& conversion, const std::string& text, std::size_t characters) {
  const bool left = conversion.flags.find('-') != std::string::npos;
  const std::size_t width = conversion.width > 0 ? static_cast<std::size_t>(conversion.width) : 0;
  const std::size_t padding = width > characters ? width - characters : 0;
  if (!left) out.append(padding, ' ');
  out += text;
  if (left) out.append(padding, ' ');
}

void append_narrow_string(std::string& out, const Conversion& conversion, const char* value) {
  // A null string prints as "(null)", which a precision can also cut, so "%.2s" of null gives
  // "(n".
  std::string_view text = value == nullptr ? std::string_view("(null)") : std::string_view(value);
  if (conversion.precision >= 0 && text.size() > static_cast<std::size_t>(conversion.precision)) {
    text = text.substr(0, static_cast<std::size_t>(conversion.precision));
  }
  append_padded(out, conversion, std::string(text), text.size());
}

// A null wide string takes the narrow path for "(null)". The precision cuts UTF-16 units before
// the conversion to UTF-8.
void append_wide_string(std::string& out, const Conversion& conversion, const WCHAR* value) {
  if (value == nullptr) {
    append_narrow_string(out, conversion, nullptr);
    return;
  }
  std::u16string_view text(value);
  if (conversion.precision >= 0 && text.size() > static_cast<std::size_t>(conversion.precision)) {
    text = text.substr(0, static_cast<std::size_t>(conversion.precision));
  }
  append_padded(out, conversion, text::to_utf8(text), text.size());
}

// A wide conversion is chosen by l or w or by the uppercase type. An h size with S still counts as
// wide here.
bool is_wide(const Conversion& conversion) {
  return conversion.size == Size::Long || conversion.size == Size::Wide || conversion.type == 'S' ||
         conversion.type == 'C';
}

// Reads the size prefix at format[i], advancing i.
Size read_size(const char* format, std::size_t& i) {
  // i advances only on a whole match. A mismatch stops the loop at format's terminator, because no
  // prefix character is zero.
  const auto starts_with = [&](const char* prefix) {
    std::size_t k = 0;
    while (prefix[k] != 0 && format[i + k] == prefix[k]) ++k;
    if (prefix[k] != 0) return false;
    i += k;
    return true;
  };
  if (starts_with("hh")) return Size::Char;
  if (starts_with("h")) return Size::Short;
  if (starts_with("ll") || starts_with("I64") || starts_with("j") || starts_with("L")) return Size::LongLong;
  if (starts_with("l") || starts_with("I32")) return Size::Long;
  if (starts_with("z") || starts_with("t") || starts_with("I")) return Size::Pointer;
  if (starts_with("w")) return Size::Wide;
  return Size::Default;
}

// Char and Short values arrive promoted to int and are cut back to their width. For example,
// "%hhd" of 300 prints 44.
void append_signed(std::string& out, const Conversion& conversion, va_list& arguments) {
  switch (conversion.size) {
    case Size::LongLong:
      append_number(out, conversion, "ll", va_arg(arguments, long long));
      break;
    // A pointer-sized value is widened to long long, so the "ll" spec fits it on any host.
    case Size::Pointer:
      append_number(out, conversion, "ll", static_cast<long long>(va_arg(arguments, std::intptr_t)));
      break;
    case Size::Char:
      append_number(out, conversion, "", static_cast<int>(static_cast<signed char>(va_arg(arguments, int))));
      break;
    case Size::Short:
      append_number(out, conversion, "", static_cast<int>(static_cast<short>(va_arg(arguments, int))));
      break;
    default:
      append_number(out, conversion, "", va_arg(arguments, int));
      break;
  }
}

// The unsigned cases cut the same way. For example, "%hhu" of -1 prints 255.
void append_unsigned(std::string& out, const Conversion& conversion, va_list& arguments) {
  switch (conversion.size) {
    case Size::LongLong:
      append_number(out, conversion, "ll", va_arg(arguments, unsigned long long));
      break;
    case Size::Pointer:
      append_number(out, conversion, "ll", static_cast<unsigned long long>(va_arg(arguments, std::uintptr_t)));
      break;
    case Size::Char:
      append_number(out, conversion, "", static_cast<unsigned>(static_cast<unsigned char>(va_arg(arguments, unsigned))));
      break;
    case Size::Short:
      append_number(out, conversion, "", static_cast<unsigned>(static_cast<unsigned short>(va_arg(arguments, unsigned))));
      break;
    default:
      append_number(out, conversion, "", va_arg(arguments, unsigned));
      break;
  }
}

// Formats the conversion that starts after the '%' at format[i]; returns false for one it
// does not know, which is then copied as it stands.
bool append_conversion(std::string& out, const char* format, std::size_t& i, va_list& arguments) {
  // The parts are read in printf's order: flags, width, precision, size and type.
  Conversion conversion;
  while (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' || format[i] == '0') {
    conversion.flags += format[i++];
  }
  // A negative width from '*' means left-justify with its magnitude, so -5 becomes "-" with width
  // 5. INT32_MIN has no positive int, so it takes the cap.
  if (format[i] == '*') {
    ++i;
    conversion.width = va_arg(arguments, int);
    if (conversion.width < 0) {
      conversion.flags += '-';
      conversion.width = conversion.width == INT32_MIN ? largest_field : -conversion.width;
    }
  } else {
    // Each digit step is capped, so "%99999d" gets width 4096 and the int never overflows.
    while (format[i] >= '0' && format[i] <= '9') {
      conversion.width = std::min((conversion.width < 0 ? 0 : conversion.width) * 10 + (format[i++] - '0'), largest_field);
    }
  }
  // A '.' alone means precision 0. A negative '*' precision counts as none given.
  if (format[i] == '.') {
    ++i;
    conversion.precision = 0;
    if (format[i] == '*') {
      ++i;
      conversion.precision = va_arg(arguments, int);
      if (conversion.precision < 0) conversion.precision = -1;
    } else {
      while (format[i] >= '0' && format[i] <= '9') {
        conversion.precision = std::min(conversion.precision * 10 + (format[i++] - '0'), largest_field);
      }
    }
  }
  // These catch a '*' width or precision over the cap. A -1 stays -1.
  conversion.width = std::min(conversion.width, largest_field);
  conversion.precision = std::min(conversion.precision, largest_field);
  conversion.size = read_size(format, i);
  // At the end of the format the type is the terminator, which falls to the default case and is
  // refused.
  conversion.type = format[i];
  switch (conversion.type) {
    case 'd':
    case 'i':
      append_signed(out, conversion, arguments);
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      append_unsigned(out, conversion, arguments);
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      // Every floating conversion reads a double, because the size prefix is not consulted here.
      append_number(out, conversion, "", va_arg(arguments, double));
      break;
    case 'p': {
      // The OS shows a pointer as all its hex digits, without a prefix.
      Conversion pointer = conversion;
      // The format's flags, width and precision are replaced: zero-padded uppercase hex, two
      // digits per byte. For example, 0x1234 on a 64-bit host prints 0000000000001234.
      pointer.type = 'X';
      pointer.flags = "0";
      pointer.width = static_cast<int>(sizeof(void*) * 2);
      pointer.precision = -1;
      append_number(out, pointer, "ll", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(arguments, void*))));
      break;
    }
    case 'c':
    case 'C':
      if (is_wide(conversion)) {
        // The character arrives promoted to int. One UTF-16 unit is converted, and it counts as
        // one character for padding.
        const WCHAR c[2] = {static_cast<WCHAR>(va_arg(arguments, int)), 0};
        append_padded(out, conversion, text::to_utf8(std::u16string_view(c, 1)), 1);
      } else {
        append_padded(out, conversion, std::string(1, static_cast<char>(va_arg(arguments, int))), 1);
      }
      break;
    case 's':
    case 'S':
      if (is_wide(conversion)) {
        append_wide_string(out, conversion, va_arg(arguments, const WCHAR*));
      } else {
        append_narrow_string(out, conversion, va_arg(arguments, const char*));
      }
      break;
    case 'n':
      // Writing through an argument is not offered; the argument is still consumed.
      (void)va_arg(arguments, void*);
      break;
    // "%%" takes no argument. Any flags or width between the two signs are parsed and ignored.
    case '%':
      out += '%';
      break;
    default:
      return false;
  }
  // This steps past the type character, so the caller resumes after the conversion.
  ++i;
  return true;
}

}  // namespace

std::string format_message(const char* format, va_list arguments) {
  std::string out;
  va_list cursor;
  va_copy(cursor, arguments);
  std::size_t i = 0;
  while (format[i] != 0) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    const std::size_t start = i++;
    // A refused conversion is copied from its '%' through the character it stopped at, so "%5q"
    // prints as "%5q". An argument already taken by '*' stays consumed.
    if (!append_conversion(out, format, i, cursor)) {
      out.append(format + start, i - start);
      if (format[i] != 0) out += format[i++];
    }
  }
  va_end(cursor);
  return out;
}

void capture(std::string message) {
  Captured& log = captured();
  const std::lock_guard lock(log.mutex);
  // Once full, the oldest message is dropped before the new one goes in, so the deque never holds
  // more than captured_limit.
  if (log.lines.size() == captured_limit) log.lines.pop_front();
  log.lines.push_back(std::move(message));
}

std::vector<std::string> captured_output() {
  Captured& log = captured();
  const std::lock_guard lock(log.mutex);
  // The copy is made under the lock, so callers get a snapshot that later captures do not change.
  return {log.lines.begin(), log.lines.end()};
}

void clear_captured_output() {
  Captured& log = captured();
  const std::lock_guard lock(log.mutex);
  log.lines.clear();
}

}  // namespace winplat::debug

// ---- Exports -----------------------------------------------------------------------------

extern "C" ULONG WINAPIV DbgPrint(PCSTR Format, ...) {
  constexpr ULONG status_success = 0;
  constexpr ULONG status_invalid_parameter = 0xC000000D;
  // A null format returns the failure status, and nothing is echoed or captured.
  if (Format == nullptr) return status_invalid_parameter;
  va_list arguments;
  va_start(arguments, Format);
  std::string message = winplat::debug::format_message(Format, arguments);
  va_end(arguments);
  // The variable is checked on every call, so setting it mid-run takes effect at the next message.
  if (std::getenv("WINPLAT_DEBUG_STDERR") != nullptr) {
    std::fwrite(message.data(), 1, message.size(), stderr);
  }
  // The message is kept whether or not it was echoed, and it is moved only after the write has
  // used it.
  winplat::debug::capture(std::move(message));
  return status_success;
}

namespace winplat::testing {

// Tests receive a copy of the captured messages, oldest first.
WINPLAT_EXPORT std::vector<std::string> debug_output() { return debug::captured_output(); }

WINPLAT_EXPORT void clear_debug_output() { debug::clear_captured_output(); }

}  // namespace winplat::testing
