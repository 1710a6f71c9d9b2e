// The choice of the status a record shows, by the priority table.
#include "status_choice.h"

#include "node_lists.h"
#include "status_tables.h"

#include <algorithm>
#include <optional>

namespace statres {

namespace {

// The priority and the index of the row that gave it; the index breaks ties between codes of equal
// priority.
struct Ranked {
  DWORD priority;
  std::size_t row;
};

// Takes the first row of the priority table whose code matches, so a code listed twice keeps its
// first priority; an unlisted code gives nothing and the callers skip it. For example 93 gives
// priority 1 at row 3.
std::optional<Ranked> rank_of(DWORD code) {
  const auto rows = status_priorities();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].code == code) return Ranked{rows[i].priority, i};
  }
  return std::nullopt;
}

constexpr DWORD max_listed_statuses = 16;

}  // namespace

DWORD classic_status_code(const PRNINFO& record) {
  // Busy is tested before the missing answer, so a busy record that does not answer still shows
  // 97.
  if (record.busy != 0) return status_printing;
  if (record.no_response != 0) return status_no_response;
  return record.status_code;
}

std::vector<DWORD> status_codes_of(const PRNINFO_EX& record) {
  std::vector<DWORD> codes;
  DWORD key = record.status_first;
  for (DWORD i = 0; i < record.status_count && key != 0 && i < max_list_length; ++i) {
    // The node must hold two bytes at its first field before the code is read; a short node ends
    // the list there.
    if (node_bytes(key, node_field_first + 2) == nullptr) break;
    codes.push_back(read_node_u16(key, node_field_first));
    key = next_of(key);
  }
  return codes;
}

DWORD one_status_code(const PRNINFO_EX& record) {
  // Here the missing answer is tested before busy, the reverse of the flat record.
  if (record.no_response != 0) return status_no_response;
  std::optional<Ranked> best;
  DWORD best_code = 0;
  for (DWORD code : status_codes_of(record)) {
    // Codes 48 to 64 all rank as 48, which holds priority 0 in row 0.
    if (code >= 48 && code <= 64) code = 48;
    const auto rank = rank_of(code);
    if (!rank) continue;
    // A lower priority number is more urgent; on equal priority the earlier row wins.
    if (!best || rank->priority < best->priority || (rank->priority == best->priority && rank->row < best->row)) {
      best = rank;
      best_code = code;
    }
    // Nothing ranks below 0, so the search can stop.
    if (rank->priority == 0) break;
  }
  // Example: a best code of 26 (priority 17) while busy gives 97, while 27 (priority 16) stays 27.
  if (record.busy != 0 && (!best || best->priority >= 17)) return status_printing;
  return best ? best_code : 0;
}

std::vector<DWORD> status_list(const PRNINFO_EX& record) {
  if (record.no_response != 0) return {status_no_response};
  // Codes are ranked as they stand here, without the fold of 48 to 64, so 50 finds no row and is
  // skipped.
  const auto codes = status_codes_of(record);
  std::optional<DWORD> lowest;
  for (const DWORD code : codes) {
    if (const auto rank = rank_of(code); rank && (!lowest || rank->priority < *lowest)) lowest = rank->priority;
  }
  // While busy, a lowest priority of 20 or more, or none at all, gives 97 alone; the bound is 20
  // here against 17 for the one code.
  if (record.busy != 0 && (!lowest || *lowest >= 20)) return {status_printing};
  if (!lowest) return {};
  std::vector<std::pair<std::size_t, DWORD>> collected;
  for (const DWORD code : codes) {
    const auto rank = rank_of(code);
    if (!rank || rank->priority != *lowest) continue;
    // A seventeenth code of the lowest priority empties the whole list.
    if (collected.size() == max_listed_statuses) return {};
    collected.emplace_back(rank->row, code);
  }
  // Example: codes 93 and 46, both priority 1, come out as 46 then 93 by their rows 1 and 3; a
  // code listed twice stays twice, in list order.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DWORD> list;
  for (const auto& entry : collected) list.push_back(entry.second);
  return list;
}

}  // namespace statres
