// On POSIX the arguments are bytes already: taken as they are.
#include "cli/arguments.h"

namespace zorvane {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

}  // namespace zorvane
