/*
 * Hands the command line to Velmora::run and returns its exit status.
 */
#include "velmora.h"

int main(int argc, char* argv[]) { return Velmora::run(argc, argv); }
