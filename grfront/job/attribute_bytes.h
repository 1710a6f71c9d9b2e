// The attribute bytes of a job and of each page: letter-coded items (and, for a page, a fixed
// block of print-quality and geometry values) that the back end sends unchanged in the job
// header and the page start. Built in two passes: a size pass (no buffer) and a fill pass.
#pragma once

#include "grfront/data/device_data.h"
#include "rules/driver_devmode.h"
#include "rules/settings_on.h"

#include <winplat/types.h>

struct PDEV;

// What JobBuildAttrs builds; any other mode (the page and job ends use 4) gives no bytes.
constexpr int kAttrModeJob = 1;
constexpr int kAttrModePage = 2;

// The tracking ID the PDEV keeps: 8-bit text, room for 55 characters and a terminator.
constexpr DWORD kTrackingIdRoom = 56;
// What the job's size pass offers the tracking library.
constexpr DWORD kTrackingIdCapacity = 22;

// The attribute bytes of a mode. out NULL: the size pass, which counts the bytes (and, for the
// job with the tracking item on, asks the tracking library for a new ID into tracking_id).
// Otherwise the fill pass writes them into out, of out_size bytes, and answers the number
// written; 0 when they do not fit. tracking_id (kTrackingIdRoom bytes) is NULL when the job
// carries no tracking ID; pages reuse the ID the job's size pass made. The flag words are read
// from the device data as stored.
DWORD JobBuildAttrs(const DeviceData* data, const DRIVER_DEVMODE* devmode, BYTE* out, DWORD out_size, int mode,
                    CHAR* tracking_id);

// The job's user item ("u", user ID, user code, local time). out NULL: counts only; otherwise
// out has room for the counted bytes. Answers the number of bytes.
DWORD JobUserItem(BYTE* out, const DRIVER_DEVMODE* devmode);

// Asks the job-tracking library in the system directory for a new ID of at most capacity bytes
// (capped to the room of kTrackingIdRoom bytes) and terminates it. Without the library or its
// export the ID is empty; when no path buffer can be had the ID stays as it was.
void JobMakeTrackingId(CHAR* tracking_id, DWORD capacity);

// Both passes into a block of the driver heap, as the job and page starts need them for the
// back end: *attributes (free it with GfMemFree once the back end has the bytes) and *count.
// A mode without bytes answers TRUE with NULL and 0; FALSE (with NULL and 0) when memory runs
// out, and the caller fails its start.
BOOL JobAllocAttrs(const DeviceData* data, const DRIVER_DEVMODE* devmode, int mode, CHAR* tracking_id,
                   BYTE** attributes, SHORT* count);

// The same for a PDEV: its DEVMODE (tracking_id is NULL or the PDEV's own ID buffer).
DWORD JobBuildAttrs(const DeviceData* data, const PDEV* pdev, BYTE* out, DWORD out_size, int mode, CHAR* tracking_id);
DWORD JobUserItem(BYTE* out, const PDEV* pdev);
BOOL JobAllocAttrs(const DeviceData* data, const PDEV* pdev, int mode, CHAR* tracking_id, BYTE** attributes,
                   SHORT* count);
