// Batch mode for scripts: --list and --compact, without the full screen.
#pragma once

// True when the command line asks for batch mode.
bool is_batch(int argc, char** argv);
// Runs it; returns the exit code.
int batch_main(int argc, char** argv);
