// The platform tests' older names for the shared test support.
#pragma once

#include "support/child.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace qwil_test {

using ScratchDir = TempDir;

}  // namespace qwil_test
