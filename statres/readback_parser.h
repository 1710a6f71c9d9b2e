// The parsers of what the printer sends back: the readback reply to the status query and the
// IEEE 1284 device ID. Both read only the bytes they are given.
#pragma once

#include "records.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace statres {

// Fills the extended record from a reply; returns the parse mask (the parts that came).
DWORD parse_readback(PRNINFO_EX& record, std::span<const BYTE> reply);
// Applies the fields of a device ID to the extended record.
void parse_device_id(PRNINFO_EX& record, std::span<const BYTE> id);

// The leading decimal digits of a text, saturated at `limit`; 0 for none.
DWORD read_decimal(std::string_view text, DWORD limit);

}  // namespace statres
