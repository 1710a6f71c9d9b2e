// The first page of the sample job: one of everything the back end draws.
#pragma once

#include "back_end.h"

namespace sample_job {

// Draws the page on an A4 portrait page of 4760 x 6816 dots at 600 dpi that has been
// started; throws JobFailure naming the first operation that fails.
void draw_first_page(const Document& document);

}  // namespace sample_job
