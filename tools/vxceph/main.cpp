/*
 * Passes the arguments and standard streams to vx::cli::Main and returns its result.
 */
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) { return vx::cli::Main(argc, argv, std::cout, std::cerr); }
