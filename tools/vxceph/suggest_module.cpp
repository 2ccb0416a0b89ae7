/*
 * Gives the loader a static table holding the landmark suggestion function.
 */
#include "suggest_module.h"

extern "C" __attribute__((visibility("default"))) const void* vx_suggest_entry() {
  static const vx::cli::SuggestEntry entry{&vx::suggest::SuggestLandmarks};
  return &entry;
}
