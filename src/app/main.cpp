/*
 * Hands the command line to kapsul_main and returns its exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return kapsul_main(argc, argv); }
