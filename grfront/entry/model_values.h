// This build's model values. The build names the model's header (model/model_a.h or
// model/model_b.h); the driver's sources read model values only through this one.
#pragma once

#ifndef QUMOC_MODEL_HEADER
#error "a per-model build names its model header in QUMOC_MODEL_HEADER"
#endif

#include QUMOC_MODEL_HEADER
