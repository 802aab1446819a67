// The desktop program.
#include "app/ui/program_entry.h"

int main(int argc, char** argv) { return kest::RunProgram(argc, argv); }
