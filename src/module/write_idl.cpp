// Build step: writes the module's interface description to the path given.

#include <cstdio>
#include <fstream>

#include "service/idl_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_idl OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << service::InterfaceDescription();
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_idl: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
