#pragma once
// The program behind main: command line, cartridge image, start options,
// switches, then one of the run modes. Returns the process exit status.
#include "core/runtime_options.h"

int runtime_main(int argc, char** argv);

// The built-in start options, read-only.
const RuntimeOptions* default_runtime_options();
