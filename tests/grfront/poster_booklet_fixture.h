// A recording back end and constraint engine for the job code's imposition, overlay, watermark
// and stamp calls: every call with what it was given, so that tests compare whole lists of
// tiles, halves, placements and glyphs.
#pragma once

#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/job/job_control.h"

#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace impose_test {

struct Call {
  std::string name;  // "page start", "page end", "control 101", "play", "query", "cache", "string" ...
  DLPAGEINFO page{};  // page start, control 103, and play when it had a record
  bool has_page = false;
  std::vector<BYTE> attributes;
  std::u16string path;  // play; empty for a spooled page
  WORD page_number = 0;
  bool has_offset = false;
  LONG offset[2] = {};
  bool has_clip = false;
  LONG clip[4] = {};
  DLJOBINFO job{};  // control 101
  DLFONTGLYPH glyph{};
  LONG x = 0, y = 0;
  DLRECT bounds{};
  std::vector<BYTE> text;
  DLTEXTINFO text_info{};
  DLATTRIB attrib{};
  // The DEVMODE values the attribute bytes were built from when this call was made.
  SHORT image_width = 0, image_height = 0, rotation = 0;
};

struct Recorder {
  std::vector<Call> calls;
  SHORT poster_magnification = 250;
  std::vector<WORD> held_codes;  // glyphs the font store has
  WORD held_cell_width = 33;
  const PDEV* pdev = nullptr;
  // The first call of this name ("control 104", "play" ...) answers failing_result instead.
  std::string failing;
  LONG failing_result = 0;
};

inline Recorder*& recorder() {
  static Recorder* r = nullptr;
  return r;
}

inline DLINSTANCE* instance() { return reinterpret_cast<DLINSTANCE*>(0x1000); }

// More calls than any job here makes: a loop that does not end. The test program stops rather
// than run until its time is up.
constexpr size_t kMostCalls = 100000;

inline Call& add(std::string name) {
  if (recorder()->calls.size() >= kMostCalls) {
    std::fprintf(stderr, "more than %zu back-end calls: the loop does not end\n", kMostCalls);
    std::abort();
  }
  Call call;
  call.name = std::move(name);
  if (const PDEV* pdev = recorder()->pdev; pdev != nullptr) {
    call.image_width = pdev->devmode.dmpOutputImageWidth;
    call.image_height = pdev->devmode.dmpOutputImageHeight;
    call.rotation = pdev->devmode.dmpRotation;
  }
  recorder()->calls.push_back(call);
  return recorder()->calls.back();
}

inline void take_page(Call& call, const DLPAGEINFO* page) {
  if (page == nullptr) return;
  call.has_page = true;
  call.page = *page;
  if (page->pAttr != nullptr && page->sAttrCount > 0) call.attributes.assign(page->pAttr, page->pAttr + page->sAttrCount);
  call.page.pAttr = nullptr;
}

inline DLINSTANCE* WINAPI fake_initialize(DLINITINFO*) {
  add("initialize");
  return instance();
}
inline LONG WINAPI fake_terminate(DLINSTANCE*) {
  add("terminate");
  return DL_OK;
}
inline LONG WINAPI fake_job_start(DLINSTANCE*, const DLJOBINFO*) {
  add("job start");
  return DL_OK;
}
inline LONG WINAPI fake_job_end(DLINSTANCE*, const DLATTRBYTES*) {
  add("job end");
  return DL_OK;
}
inline LONG WINAPI fake_page_start(DLINSTANCE*, const DLPAGEINFO* page) {
  take_page(add("page start"), page);
  return DL_OK;
}
inline LONG WINAPI fake_page_end(DLINSTANCE*, const DLATTRBYTES*) {
  add("page end");
  return DL_OK;
}
// The answer of a call that succeeds, unless it is the first one of the failing name.
inline LONG answer(const std::string& name) {
  Recorder& r = *recorder();
  if (r.failing.empty() || r.failing != name) return DL_OK;
  r.failing.clear();
  return r.failing_result;
}
inline LONG WINAPI fake_control(DLINSTANCE*, WORD code, const void* data, DWORD) {
  Call& call = add("control " + std::to_string(code));
  if (code == 103) take_page(call, static_cast<const DLPAGEINFO*>(data));
  if (code == 101 && data != nullptr) call.job = *static_cast<const DLJOBINFO*>(data);
  return answer(call.name);
}
inline LONG WINAPI fake_abort(DLINSTANCE*) {
  add("abort");
  return DL_ERR_ABORTED;
}
inline LONG WINAPI fake_play(DLINSTANCE*, const DLPAGEINFO* page, LPCWSTR path, WORD number, const LONG* offset,
                             const LONG* clip, WORD) {
  Call& call = add("play");
  take_page(call, page);
  if (path != nullptr) call.path = path;
  call.page_number = number;
  if (offset != nullptr) {
    call.has_offset = true;
    call.offset[0] = offset[0];
    call.offset[1] = offset[1];
  }
  if (clip != nullptr) {
    call.has_clip = true;
    for (int i = 0; i < 4; ++i) call.clip[i] = clip[i];
  }
  return answer("play");
}
inline LONG WINAPI fake_query(DLINSTANCE*, DLFONTGLYPH* glyph) {
  add("query").glyph = *glyph;
  for (WORD code : recorder()->held_codes) {
    if (code == glyph->wCode) {
      glyph->wCellWidth = recorder()->held_cell_width;
      glyph->wFontNumber = 0;  // the back end writes the key back
      return 1;
    }
  }
  glyph->wFontNumber = 0;
  return 0;
}
inline LONG WINAPI fake_cache(DLINSTANCE*, DLFONTGLYPH* glyph) {
  add("cache").glyph = *glyph;
  return DL_OK;
}
inline LONG WINAPI fake_string(DLINSTANCE*, LONG x, LONG y, const DLRECT* bounds, HDLCLIP, const BYTE* text,
                               WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  Call& call = add("string");
  call.x = x;
  call.y = y;
  call.bounds = *bounds;
  call.text.assign(text, text + count);
  call.text_info = *info;
  call.attrib = *attrib;
  return DL_OK;
}
inline DRIVER_DEVMODE* WINAPI fake_filter(DRIVER_DEVMODE* devmode, INT) { return devmode; }
inline DRIVER_DEVMODE* WINAPI fake_execoverlay(DRIVER_DEVMODE* devmode, HANDLE) { return devmode; }
inline INT WINAPI fake_getduplexbind(DRIVER_DEVMODE*, INT, INT binding, INT) { return binding; }
inline SHORT WINAPI fake_postermag(DRIVER_DEVMODE* devmode) {
  // The engine is asked with the scaling the poster needs.
  add("postermag " + std::to_string(devmode->dmpFitToPaper) + " " + std::to_string(devmode->dmpScaleMode));
  return recorder()->poster_magnification;
}

template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    recorder() = &recorder_;
    back_end_[DL_SLOT_INITIALIZE] = entry(fake_initialize);
    back_end_[DL_SLOT_TERMINATE] = entry(fake_terminate);
    back_end_[DL_SLOT_JOBSTART] = entry(fake_job_start);
    back_end_[DL_SLOT_JOBEND] = entry(fake_job_end);
    back_end_[DL_SLOT_PAGESTART] = entry(fake_page_start);
    back_end_[DL_SLOT_PAGEEND] = entry(fake_page_end);
    back_end_[DL_SLOT_CONTROL] = entry(fake_control);
    back_end_[DL_SLOT_ABORT] = entry(fake_abort);
    back_end_[DL_SLOT_PLAYOVERLAY] = entry(fake_play);
    back_end_[DL_SLOT_FONTQUERY] = entry(fake_query);
    back_end_[DL_SLOT_FONTCACHE] = entry(fake_cache);
    back_end_[DL_SLOT_STRINGOUT] = entry(fake_string);
    engine_[UI_SLOT_FILTER] = entry(fake_filter);
    engine_[UI_SLOT_EXECOVERLAY] = entry(fake_execoverlay);
    engine_[UI_SLOT_GETDUPLEXBIND] = entry(fake_getduplexbind);
    engine_[UI_SLOT_GETPOSTERMAG] = entry(fake_postermag);
    data_ = std::make_unique<DeviceData>();
    data_->memory_row_count = 1;
    data_->band_value = 128;
    context_.modules[kModuleSlotBackEnd].table = back_end_;
    context_.modules[kModuleSlotEngine].table = engine_;
    context_.device_data = data_.get();
    pdev_ = std::make_unique<PDEV>();
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmOrientation = 1;
    dm.dmPaperSize = 9;
    dm.dmpOutputPaper = 9;
    dm.dmPrintQuality = 600;
    dm.dmYResolution = 600;
    dm.dmCopies = 1;
    dm.dmpOutputImageWidth = 4760;
    dm.dmpOutputImageHeight = 6815;
    recorder_.pdev = pdev_.get();
  }
  void TearDown() override {
    if (pdev_ != nullptr) JobFreeKeptPage(pdev_.get());
    recorder() = nullptr;
    heap_reset_for_tests();
  }

  // A job of `pages` pages through the job code, as the hooks run it; the calls from the job's
  // end on are kept in `replay`.
  void run_job(int pages) {
    PDEV* pdev = pdev_.get();
    pdev->state |= pdev_state::kDocumentStarted;
    ASSERT_EQ(JobStartDoc(&context_, pdev, u"Doc", 7), 1);
    for (int i = 0; i < pages; ++i) {
      ASSERT_EQ(JobStartPage(&context_, pdev), 1);
      pdev->state |= pdev_state::kPageStarted;
      ASSERT_EQ(FinishSheet(&context_, pdev), 1);
    }
    const size_t before_end = recorder_.calls.size();
    const bool failing = !recorder_.failing.empty();
    SetLastError(ERROR_SUCCESS);
    end_ok_ = JobEndDoc(&context_, pdev, JobEnd::Finished) != FALSE;
    end_error_ = GetLastError();
    if (!failing && prints_) {
      EXPECT_TRUE(end_ok_);
    }
    replay_.assign(recorder_.calls.begin() + static_cast<std::ptrdiff_t>(before_end), recorder_.calls.end());
  }

  std::vector<Call> named(const std::vector<Call>& calls, const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }
  static std::vector<std::string> names(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
  }

  Recorder recorder_;
  FARPROC back_end_[DL_SLOT_COUNT] = {};
  FARPROC engine_[UI_SLOT_COUNT] = {};
  std::unique_ptr<DeviceData> data_;
  DRIVER_CONTEXT context_{};
  std::unique_ptr<PDEV> pdev_;
  std::vector<Call> replay_;
  bool end_ok_ = false;
  DWORD end_error_ = 0;
  // False for a job whose replay is to send no sheet: its end then fails.
  bool prints_ = true;
};

}  // namespace impose_test
