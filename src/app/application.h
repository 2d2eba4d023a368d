// The launcher application: a component on an object under the root. It loads the font, texts,
// logo and build script, builds the console and the message box, compiles and loads the script,
// and fills the console with the welcome screen. Every frame it steps the script threads and
// moves command output into the console.
#pragma once

#include "gui/object.h"
#include "gui/runtime.h"

namespace lq {

// The application object, or none when a start-up step failed (what was built stays in the tree).
Object* app_create(Runtime* runtime, Object* root);

}  // namespace lq
