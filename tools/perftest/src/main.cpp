/*
 * Hands the arguments and the standard streams to programMain and returns its result as exit code.
 */
#include <iostream>

#include "Program.h"

int main(int argc, char** argv) { return QD::Benchmoor::programMain(argc, argv, std::cout, std::cerr); }
