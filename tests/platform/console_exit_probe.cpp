// Writes N console entries and returns from main at once.
#include <cstdlib>
#include <string>

#include "orvanta/platform/console.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    for (int i = 0; i < count; ++i) Quorvel::OrvantaBot::Platform::Console::Log("exit-probe " + std::to_string(i));
    return 0;
}
