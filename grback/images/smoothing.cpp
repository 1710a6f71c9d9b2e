// The smoothing pre-filter: flattens small variations along a row of 3-byte pixels.
//
// Each component is a chain: what happens to a pixel depends on the reference and the run
// that the pixel before left behind. Which way of running the chain is fastest depends on
// the row, so a small sample of the row picks one of three:
//   - Photographic rows with a small tolerance break the reference at nearly every other
//     pixel, at random. A branch per pixel is then mispredicted so often that computing
//     both outcomes and selecting with masks is several times faster.
//   - Where breaks are rare, the branches are predicted and the plain loop, one component
//     after the other, is the fastest.
//   - Office rows are mostly long stretches of one colour. Pixels equal to the reference
//     change nothing, so such stretches are skipped eight pixels at a time.
// All three give the same bytes.
#include "grback/images/smoothing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pdl {

namespace {

// A reference holds for at most this many following pixels, so that a slow gradient is
// flattened into steps instead of into one long wrong value.
constexpr unsigned kRunLimit = 8;

// Pixels looked at to choose the form, and how many of their components must break the
// tolerance of the pixel before (one in 24) for the form without branches to pay.
constexpr unsigned kSamples = 64;
constexpr unsigned kBreakingSamples = 3 * kSamples / 24;
// How many sampled pixels must repeat the pixel before for the row to count as flat.
constexpr unsigned kRepeatingSamples = kSamples / 4;

// Skipping works on groups of this many pixels.
constexpr std::size_t kGroup = 8;

struct Chain {
  unsigned reference;
  unsigned run;
};

// The reference's window: |v - reference| <= tolerance, compared without sign: below the
// window v - reference + tolerance wraps to a value far above width (2 x tolerance).
inline bool within(unsigned v, unsigned reference, unsigned tolerance, unsigned width) {
  return v - reference + tolerance <= width;
}

inline void step_branching(BYTE& value, Chain& chain, unsigned tolerance, unsigned width) {
  const unsigned v = value;
  if (chain.run == kRunLimit || !within(v, chain.reference, tolerance, width)) {
    chain.reference = v;
    chain.run = 0;
  } else {
    value = static_cast<BYTE>(chain.reference);
    ++chain.run;
  }
}

// The same step without a branch: keep is all ones when the pixel takes the reference, all
// zeros when it becomes the new one. The pixel is always written; a new reference writes
// its own value back.
inline void step_masked(BYTE& value, Chain& chain, unsigned tolerance, unsigned width) {
  const unsigned v = value;
  const unsigned keep =
      0u - static_cast<unsigned>(within(v, chain.reference, tolerance, width) & (chain.run != kRunLimit));
  chain.reference = (chain.reference & keep) | (v & ~keep);
  chain.run = (chain.run + 1) & keep;
  value = static_cast<BYTE>(chain.reference);
}

// Whether each of the eight pixels at p equals the pixel before it. After any step the
// pixel before holds the three references, so such a group changes nothing.
inline std::uint64_t load_word(const BYTE* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline bool repeats_group(const BYTE* p) {
  const std::uint64_t differ = (load_word(p) ^ load_word(p - 3)) | (load_word(p + 8) ^ load_word(p + 5)) |
                               (load_word(p + 16) ^ load_word(p + 13));
  return differ == 0;
}

// A run after eight more pixels equal to the reference: each step counts 0, 1, ... 8, 0.
inline unsigned run_after_group(unsigned run) { return run == 0 ? kRunLimit : run - 1; }

// The three components side by side, skipping groups that repeat the references.
template <bool kMasked>
void smooth_interleaved(BYTE* row, std::size_t pixels, unsigned tolerance, unsigned width) {
  Chain c0{row[0], 0};
  Chain c1{row[1], 0};
  Chain c2{row[2], 0};
  BYTE* p = row + 3;
  BYTE* const end = row + 3 * pixels;
  while (static_cast<std::size_t>(end - p) >= 3 * kGroup) {
    if (repeats_group(p)) {
      c0.run = run_after_group(c0.run);
      c1.run = run_after_group(c1.run);
      c2.run = run_after_group(c2.run);
    } else {
      for (BYTE* q = p; q < p + 3 * kGroup; q += 3) {
        if constexpr (kMasked) {
          step_masked(q[0], c0, tolerance, width);
          step_masked(q[1], c1, tolerance, width);
          step_masked(q[2], c2, tolerance, width);
        } else {
          step_branching(q[0], c0, tolerance, width);
          step_branching(q[1], c1, tolerance, width);
          step_branching(q[2], c2, tolerance, width);
        }
      }
    }
    p += 3 * kGroup;
  }
  for (; p < end; p += 3) {
    step_masked(p[0], c0, tolerance, width);
    step_masked(p[1], c1, tolerance, width);
    step_masked(p[2], c2, tolerance, width);
  }
}

// One component after the other: each loop's branch follows one component's pattern,
// which the predictor learns better than three interleaved ones.
void smooth_by_component(BYTE* row, std::size_t pixels, unsigned tolerance, unsigned width) {
  for (std::size_t component = 0; component < 3; ++component) {
    Chain chain{row[component], 0};
    BYTE* const end = row + 3 * pixels;
    for (BYTE* p = row + 3 + component; p < end; p += 3) {
      step_branching(*p, chain, tolerance, width);
    }
  }
}

}  // namespace

// ---- Exported filter -------------------------------------------------------------------

DWORD ImgRowSmooth(BYTE* row, WORD pixels, WORD tolerance) {
  // With no tolerance a pixel either equals the reference, and takes the value it has, or
  // becomes the next reference: nothing changes.
  if (row == nullptr || pixels == 0 || tolerance == 0) {
    return 0;
  }
  const unsigned spread = tolerance;
  const unsigned width = 2u * spread;

  // The sample: pixels spread over the row, each against the pixel before it.
  unsigned breaking = 0;
  unsigned repeating = 0;
  const std::size_t stride = pixels > kSamples ? pixels / kSamples : 1;
  for (std::size_t j = 1, n = 0; j < pixels && n < kSamples; j += stride, ++n) {
    const BYTE* now = row + 3 * j;
    const BYTE* before = now - 3;
    unsigned same = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      breaking += within(now[k], before[k], spread, width) ? 0 : 1;
      same += now[k] == before[k] ? 1 : 0;
    }
    repeating += same == 3 ? 1 : 0;
  }

  if (breaking >= kBreakingSamples) {
    smooth_interleaved<true>(row, pixels, spread, width);
  } else if (repeating >= kRepeatingSamples) {
    smooth_interleaved<false>(row, pixels, spread, width);
  } else {
    smooth_by_component(row, pixels, spread, width);
  }
  return 0;
}

}  // namespace pdl
