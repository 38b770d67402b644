// vyx-producercheck <file>: tries one producer for the library (see ProducerCheck.h).
#include <cstdlib>
#include <string>

#include "ProducerCheck.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int code = VYX::runProducerCheck(argv[1]);
    // The producer's static destructors and unloading are not the check's business.
    std::_Exit(code);
}
