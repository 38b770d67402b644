// Installs with an entry that asks to close this very program: the request
// must reach the program's own close handler and the call must return.
//   selfclose_helper <index> <installer>
#include "brindle/os/process.h"

#include <pendlecroft/QDSoftwareManager.h>

#include <atomic>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::atomic<int> requests{0};
    brindle::os::setSelfCloseHandler([&] { ++requests; });
    std::string index = argv[1], installer = argv[2];
    bool succeeded = false;
    const int r =
        QD_SoftwareManager::IQDSoftwareManager::installSoftware(succeeded, 0, index.data(), installer.data(), 10000);
    std::printf("result %d, close requests %d\n", r, requests.load());
    return r == 0 && succeeded && requests == 1 ? 0 : 1;
}
