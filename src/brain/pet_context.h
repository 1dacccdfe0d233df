// PetContext: the only pet data the brains see during one reply.
#pragma once

#include <string>

namespace ombrel::brain {

// The view after the chat was recorded, and the dozing flag from before it.
struct PetContext {
  std::string name;
  float mood = 0.0f;
  float energy = 0.0f;
  bool dozing = false;
};

}  // namespace ombrel::brain
