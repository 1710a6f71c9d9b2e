// Global memory's accounting, as the platform's reset sees it.
#pragma once

namespace winplat::memory {

// Starts a new accounting period: blocks handed out so far stay valid but are no longer
// counted, so a leak in one test does not show up in the next.
void start_accounting_period();

}  // namespace winplat::memory
