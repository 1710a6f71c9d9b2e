// bidimgr.dll, the outside bidirectional-communication library: a simulated printer that
// answers the installed-option query. bidimgr.ini beside the library (the system directory)
// holds a section per printer name:
//   Name=    the name the printer reports (get name)
//   Kind=    the channel kind (1 when missing)
//   Options= Trays= Papers= Media=   the lists of data ids 2, 1, 20 and 21, decimal numbers
//            separated by commas or blanks; a missing Options key answers the size query with
//            ERROR_ACCESS_DENIED and no size, as a printer that does not report its options
//   Fail=    open | name | request | data | sem: that call fails (sem: the request answers 0
//            with ERROR_SEM_IS_SET, which its callers count as success)
// A printer without a section cannot be opened. Every call is written as one line to
// bidimgr.log beside the library.
#include "bidimgr.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds a path to name inside the system directory. It gives an empty string when
// GetSystemDirectoryW fails, or when its result reaches MAX_PATH, which then means the size it
// would need.
std::u16string system_file(const char16_t* name) {
  WCHAR folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(folder, length) + u"\\" + name;
}

std::string narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The log is opened, appended to at its end and closed on every call. OPEN_ALWAYS creates it when
// missing; if it cannot be opened, the line is silently dropped.
void log_line(const std::string& line) {
  const std::u16string path = system_file(u"bidimgr.log");
  HANDLE log = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  SetFilePointer(log, 0, nullptr, FILE_END);
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(log);
}

// One key of the printer's section; nothing when the key is missing.
bool read_key(const std::u16string& section, const char16_t* key, std::u16string& value) {
  const std::u16string ini = system_file(u"bidimgr.ini");
  WCHAR text[1024] = {};
  // The default "\x01" tells a missing key apart from an empty one. An empty value still returns
  // true with an empty string. Values are read into a buffer of 1024 units.
  GetPrivateProfileStringW(section.c_str(), key, u"\x01", text, 1024, ini.c_str());
  if (text[0] == 1 && text[1] == 0) return false;
  value = text;
  return true;
}

bool has_section(const std::u16string& section) {
  const std::u16string ini = system_file(u"bidimgr.ini");
  WCHAR keys[64] = {};
  // A null key name asks for the section's key names. A count above zero means the section exists
  // with at least one key; a section holding no keys counts as missing.
  return GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys, 64, ini.c_str()) > 0;
}

// Any non-digit ends a number, and runs of separators add nothing. For example "3, 17 x5" gives
// {3, 17, 5}, and "-4" gives {4}.
std::vector<DWORD> parse_list(const std::u16string& text) {
  std::vector<DWORD> values;
  DWORD value = 0;
  bool digits = false;
  for (const char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      value = value * 10 + static_cast<DWORD>(c - u'0');
      digits = true;
    } else if (digits) {
      values.push_back(value);
      value = 0;
      digits = false;
    }
  }
  if (digits) values.push_back(value);
  return values;
}

// Each request keeps its channel's section, so get_data reads that printer's keys. It also keeps
// whether Fail=data was set when the request was sent.
struct Request {
  std::u16string section;
  bool fail_data = false;
};

// Owns its requests through unique_ptr, so deleting the channel frees every request made on it,
// and their handles stop resolving.
struct Channel {
  std::u16string section;
  std::u16string failing;
  std::vector<std::unique_ptr<Request>> requests;
};

// The handles this process holds; a handle not in the set is refused.
std::set<Channel*>& channels() {
  // Handles are raw Channel pointers. find_channel returns one only while it is in this set, that
  // is, created by open_channel and not yet closed.
  static std::set<Channel*> open;
  return open;
}

Channel* find_channel(HANDLE handle) {
  auto* channel = static_cast<Channel*>(handle);
  return channels().count(channel) != 0 ? channel : nullptr;
}

// Request handles are found by a linear search over every request of every open channel.
Request* find_request(HANDLE handle) {
  for (Channel* channel : channels()) {
    for (const auto& request : channel->requests) {
      if (request.get() == handle) return request.get();
    }
  }
  return nullptr;
}

// ---- The calls ------------------------------------------------------------------------------------

DWORD WINAPI open_channel(LPCWSTR printerName, HANDLE* channel, DWORD* kind) {
  if (printerName == nullptr || channel == nullptr || kind == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string section(printerName);
  std::u16string failing;
  // Fail is read before the section check. A missing section and Fail=open both end in
  // ERROR_INVALID_PRINTER_NAME.
  read_key(section, u"Fail", failing);
  if (!has_section(section) || failing == u"open") {
    log_line("open " + narrow(section) + " -> 0");
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  std::u16string kind_text;
  // Kind is parsed as a list and its first number taken, so "Kind=3,4" gives 3. A missing key, or
  // one without digits, gives 1.
  const std::vector<DWORD> kinds = read_key(section, u"Kind", kind_text) ? parse_list(kind_text) : std::vector<DWORD>{};
  auto* opened = new Channel{section, failing, {}};
  channels().insert(opened);
  *channel = opened;
  *kind = kinds.empty() ? 1 : kinds.front();
  log_line("open " + narrow(section) + " -> 1 kind " + std::to_string(*kind));
  return 1;
}

DWORD WINAPI close_channel(HANDLE handle) {
  Channel* channel = find_channel(handle);
  log_line(std::string("close") + (channel == nullptr ? " unknown" : ""));
  if (channel == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  channels().erase(channel);
  delete channel;
  return 1;
}

DWORD WINAPI send_request(HANDLE handle, DWORD code, HANDLE* request, DWORD* value) {
  Channel* channel = find_channel(handle);
  // Only the configuration request is accepted. When the handle is also unknown,
  // ERROR_INVALID_HANDLE wins over ERROR_INVALID_PARAMETER.
  if (channel == nullptr || request == nullptr || code != kBidiRequestConfiguration) {
    log_line("request -> 0");
    SetLastError(channel == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (channel->failing == u"request") {
    log_line("request -> 0");
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  // The request is stored and handed back before the sem check. Under Fail=sem the caller still
  // gets a usable request handle and *value 0, although the call returns 0.
  channel->requests.push_back(std::make_unique<Request>(Request{channel->section, channel->failing == u"data"}));
  *request = channel->requests.back().get();
  if (value != nullptr) *value = 0;
  if (channel->failing == u"sem") {
    log_line("request -> 0 semaphore set");
    SetLastError(ERROR_SEM_IS_SET);
    return 0;
  }
  log_line("request -> 1");
  return 1;
}

DWORD WINAPI get_name(HANDLE handle, DWORD /*reserved*/, LPWSTR buffer, DWORD characters) {
  Channel* channel = find_channel(handle);
  std::u16string name;
  // Every failure here, including a missing Name key, reports ERROR_NOT_SUPPORTED.
  if (channel == nullptr || buffer == nullptr || characters == 0 || channel->failing == u"name" ||
      !read_key(channel->section, u"Name", name)) {
    log_line("name -> 0");
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // The name is cut to leave room for the terminator. With Name=ABCDEFG and 4 characters, "ABC"
  // and a 0 are written.
  const std::size_t length = std::min<std::size_t>(name.size(), characters - 1);
  std::memcpy(buffer, name.data(), length * sizeof(WCHAR));
  buffer[length] = 0;
  log_line("name -> " + narrow(std::u16string_view(name).substr(0, length)));
  return 1;
}

LONG WINAPI get_data(HANDLE handle, DWORD dataId, void* buffer, DWORD bytes, DWORD* needed) {
  const std::string call = "data " + std::to_string(dataId) + (buffer == nullptr ? " size" : " read");
  Request* request = find_request(handle);
  // An id outside the four lists leaves key null. For a known request that ends in -1 with
  // ERROR_GEN_FAILURE.
  const char16_t* key = dataId == kBidiDataTrays        ? u"Trays"
                        : dataId == kBidiDataOptions    ? u"Options"
                        : dataId == kBidiDataTrayPapers ? u"Papers"
                        : dataId == kBidiDataTrayMedia  ? u"Media"
                                                        : nullptr;
  if (request == nullptr || needed == nullptr || key == nullptr || request->fail_data) {
    log_line(call + " -> -1");
    SetLastError(request == nullptr ? ERROR_INVALID_HANDLE : ERROR_GEN_FAILURE);
    return -1;
  }
  std::u16string text;
  // Any of the four keys that is missing is answered as denied with needed 0, not only Options.
  if (!read_key(request->section, key, text)) {
    *needed = 0;
    log_line(call + " -> -1 denied");
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  const std::vector<DWORD> values = parse_list(text);
  // Four bytes per entry: "Trays=1,2,3" needs 12. A null buffer or fewer than 12 bytes returns -1
  // with needed 12; otherwise 3 is returned. An empty list needs 0 and returns 0 when a buffer is
  // given.
  const auto size = static_cast<DWORD>(values.size() * sizeof(DWORD));
  *needed = size;
  if (buffer == nullptr || bytes < size) {
    log_line(call + " -> -1 needs " + std::to_string(size));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }
  if (size != 0) std::memcpy(buffer, values.data(), size);
  log_line(call + " -> " + std::to_string(values.size()));
  return static_cast<LONG>(values.size());
}

template <typename Function>
FARPROC entry(Function function) {
  // Each call is stored as FARPROC through a plain function-pointer cast. The caller must cast the
  // slot back to its matching PFN type before calling it.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// ---- Export -----------------------------------------------------------------------------------------

DLLEXPORT BOOL WINAPI OkavaInitializeBidiApiW(BIDI_API* api) {
  // The initialise line is logged even when api is null.
  log_line("initialise");
  if (api == nullptr) return FALSE;
  api->baVersion = 1;
  api->baSlotCount = kBidiSlotCount;
  // Every slot is cleared first, so slots 3 and 5 stay null.
  for (FARPROC& slot : api->baSlots) slot = nullptr;
  api->baSlots[kBidiSlotOpen] = entry(&open_channel);
  api->baSlots[kBidiSlotClose] = entry(&close_channel);
  api->baSlots[kBidiSlotRequest] = entry(&send_request);
  api->baSlots[kBidiSlotGetName] = entry(&get_name);
  api->baSlots[kBidiSlotGetData] = entry(&get_data);
  return TRUE;
}
