/*
 * Passes the arguments to TovoApplication::main and returns its exit code.
 */
#include "TovoApplication.h"

int main(int argc, char** argv)
{
    return TovoApplication::main(argc, argv);
}
