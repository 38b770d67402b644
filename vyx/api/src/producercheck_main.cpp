// vyx-producercheck <file>: tries one producer for the library (see ProducerCheck.h).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ProducerCheck.h"

namespace {

// A producer may itself need libVYX.so (ours does), which the program has loaded before any
// producer; loaded here the same way, such a producer is tried as the program would load it,
// also through a link in another folder, where its own $ORIGIN would not find the library.
void loadTheLibraryAsTheProgramHasIt() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    const std::filesystem::path library = self.parent_path() / "libVYX.so";
    if (std::filesystem::exists(library, error)) dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    loadTheLibraryAsTheProgramHasIt();
    // Through a link the producer's $ORIGIN would be the link's folder, so libraries beside the
    // file itself would not be found; a program that has them loaded already loads it all the
    // same. The check is for crashes, hangs and memory: it tries the file where it lies.
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(argv[1], error);
    const int code = VYX::runProducerCheck(error ? std::string(argv[1]) : file.string());
    // The producer's static destructors and unloading are not the check's business.
    std::_Exit(code);
}
