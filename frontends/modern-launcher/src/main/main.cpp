/*
 * Passes the arguments to run and returns its exit status.
 */
#include "main/launcher_main.hpp"

int main(int argc, char** argv) { return zelvo::launcher::main::run(argc, argv); }
