#include "lib/run.h"

int main() { return velorin::lib::run(); }
