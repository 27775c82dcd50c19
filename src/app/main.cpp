#include "app/program.h"

int main(int argc, char** argv) { return kelvane::RunProgram(argc, argv); }
