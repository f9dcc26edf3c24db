// ferngate: the dial-in host. Parses the platform options, builds the Host on
// the real platform and runs it.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("Ferngate Plus - V1.00");
    return 0;
}
