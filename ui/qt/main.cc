/*
 * Passes the command line to RunProgram and returns its exit status.
 */
#include "ui/qt/program.h"

int main(int argc, char* argv[]) { return zorvane::RunProgram(argc, argv); }
