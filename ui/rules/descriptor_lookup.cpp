// What the engine asks of any model's descriptor: its engine model and its metrics table.
#include "rules/model_descriptor.h"

#include "rules/model_table.h"

namespace uirules {

int engine_model_of(const MODEL_DESCRIPTOR& descriptor) { return engine_model_for_name(descriptor.mdModelName); }

const PAPER_METRICS* metrics_table_for(const MODEL_DESCRIPTOR& descriptor, int resolution) {
  return resolution == 600 ? descriptor.mdMetrics600 : descriptor.mdMetrics300;
}

}  // namespace uirules
