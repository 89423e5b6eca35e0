// The program: start-up, the browse loop and shutdown. Returns the exit code.
#pragma once

int kapsul_main(int argc, char** argv);
