// Helpers for the brain's JSON objects from outside (brain.json, model replies).
#pragma once

#include "base/result.h"
#include "base/strict_json.h"

namespace ombrel::brain {

// Fails when an object names one key twice, known or not: such text is a typo or a forgery, and
// no reading of it is the right one. Anything but an object passes.
Status reject_repeated_keys(const JsonValue& value);

}  // namespace ombrel::brain
