#include "cmd/CommandLine.h"

int main(int argc, char* argv[]) {
    return runQuillonCmd(argc, argv);
}
