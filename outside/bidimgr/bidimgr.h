// The outside bidirectional-communication library (bidimgr.dll) as the driver calls it: the
// block its initialiser fills with the calls, the request that asks a printer for its installed
// options, and the data ids of the answer.
#pragma once

#include <winplat/types.h>

#ifndef ERROR_SEM_IS_SET
#define ERROR_SEM_IS_SET 102L
#endif

// Slot 0: opens a channel to a printer; nonzero on success.
typedef DWORD(WINAPI* PFN_BidiOpenChannel)(LPCWSTR printerName, HANDLE* channel, DWORD* kind);
// Slot 1: closes a channel and every request made on it.
typedef DWORD(WINAPI* PFN_BidiCloseChannel)(HANDLE channel);
// Slot 2: sends a request on a channel; nonzero on success.
typedef DWORD(WINAPI* PFN_BidiSendRequest)(HANDLE channel, DWORD code, HANDLE* request, DWORD* value);
// Slot 4: the name the printer reports, in characters of the buffer; nonzero on success.
typedef DWORD(WINAPI* PFN_BidiGetName)(HANDLE channel, DWORD reserved, LPWSTR buffer, DWORD characters);
// Slot 6: one list of the answer: the number of 32-bit entries written, or -1. Without a buffer,
// or with one too short, -1 and the bytes needed.
typedef LONG(WINAPI* PFN_BidiGetData)(HANDLE request, DWORD dataId, void* buffer, DWORD bytes, DWORD* needed);

enum BidiApiSlot : int {
  kBidiSlotOpen = 0,
  kBidiSlotClose = 1,
  kBidiSlotRequest = 2,
  kBidiSlotGetName = 4,
  kBidiSlotGetData = 6,
  kBidiSlotCount = 7,
};

// Filled by the initialiser: two words, then the calls (slots 3 and 5 stay empty). An in-memory
// record: the calls are at native pointer size.
struct BIDI_API {
  DWORD baVersion;
  DWORD baSlotCount;
  FARPROC baSlots[kBidiSlotCount];
};

typedef BOOL(WINAPI* PFN_OkavaInitializeBidiApiW)(BIDI_API* api);

// The request for the printer's installed configuration.
inline constexpr DWORD kBidiRequestConfiguration = 0x2001C;

// The lists of its answer.
enum BidiDataId : DWORD {
  kBidiDataTrays = 1,        // tray identifiers
  kBidiDataOptions = 2,      // installed option codes
  kBidiDataTrayPapers = 20,  // paper code per tray, parallel to the tray identifiers
  kBidiDataTrayMedia = 21,   // media code per tray, parallel to the tray identifiers
};
