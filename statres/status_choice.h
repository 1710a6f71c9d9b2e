// Which status a record shows: the one code of a flat record and of an extended record, and the
// list of equally urgent statuses that the detail texts and the pictures show.
#pragma once

#include "records.h"

#include <vector>

namespace statres {

// Flat record: 97 when busy, 99 when the printer does not answer, else its status code.
DWORD classic_status_code(const PRNINFO& record);
// Extended record: the most urgent status (codes 48 to 64 fold into 48), 97 while printing a
// status that is not urgent, 99 without answer, 0 without a known status.
DWORD one_status_code(const PRNINFO_EX& record);
// Every status of the lowest priority in table order (at most 16; more give an empty list);
// 99 alone without answer, 97 alone while printing what is not urgent.
std::vector<DWORD> status_list(const PRNINFO_EX& record);
// The codes of the record's status list in list order (bounded by its count and its chain).
std::vector<DWORD> status_codes_of(const PRNINFO_EX& record);

}  // namespace statres
