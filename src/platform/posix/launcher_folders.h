// The choice between a portable and an installed launcher (see platform.h, "The launcher's
// folders"), apart from the process's environment so that it can be tried on any folders.
#pragma once

#include "platform/platform.h"

namespace lq {

// Chooses the folders of a launcher in `program` (its folder) from the values of XDG_DATA_HOME,
// XDG_CONFIG_HOME and HOME (each may be null). Looks at the file system but changes nothing.
// 0 when the launcher is installed but neither XDG variable nor HOME is an absolute path; `out`
// then holds the portable choice.
int32_t launcher_folders_choose(const char* program, const char* data_home, const char* config_home,
                                const char* home, LauncherFolders* out);

} // namespace lq
