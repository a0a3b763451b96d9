#pragma once
// Registers every type described in the model module (records, enumerations, event payloads,
// command parameter records and the records declared for other modules) into one collection.
#include "model/types.h"

namespace model::registry {

void register_model_types(types::TypeCollection& collection);

}  // namespace model::registry
