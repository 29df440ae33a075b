// The core's C interface for the page: the analysis worker hands over two channels and
// receives the Analysis record as JSON text. Progress goes to Module.onProgress(stage, p).
#include <emscripten.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/analysis/analyze.h"
#include "core/analysis/record_json.h"

namespace {

std::string lastResult;
std::string lastError;

const char* keep(std::string& slot, std::string text) {
  slot = std::move(text);
  return slot.c_str();
}

}  // namespace

EM_JS(void, nw_post_progress, (const char* stage, double p), {
  if (Module["onProgress"]) Module["onProgress"](UTF8ToString(stage), p);
});

extern "C" {

// left/right: n samples each at 22050 Hz (right may be 0 for one channel).
// bpm <= 0 or NaN detects the tempo; meter 0 detects the meter.
// Returns the record as JSON, or 0 with nw_last_error() describing the failure.
EMSCRIPTEN_KEEPALIVE const char* nw_analyze(const float* left, const float* right, int n, double bpm, int meter) {
  try {
    lastError.clear();
    const nw::Series l(left, left + (n > 0 ? n : 0));
    nw::Series r;
    nw::analysis::AnalyzeOptions opts;
    if (right) {
      r.assign(right, right + (n > 0 ? n : 0));
      opts.right = &r;
    }
    opts.bpm = std::isfinite(bpm) && bpm > 0 ? bpm : 0;
    opts.meter = meter;
    opts.progress = [](std::string_view stage, double p) { nw_post_progress(std::string(stage).c_str(), p); };
    return keep(lastResult, nw::analysis::toJson(nw::analysis::analyzeSamples(l, opts)));
  } catch (const std::exception& e) {
    keep(lastError, e.what());
    return nullptr;
  }
}

EMSCRIPTEN_KEEPALIVE const char* nw_last_error() { return lastError.c_str(); }

}  // extern "C"
