#include "common/program_arguments.h"

namespace kx {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace kx
