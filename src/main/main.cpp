/*
 * Hands the arguments to lib::run and exits with its result.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return velorin::lib::run(argc, argv); }
