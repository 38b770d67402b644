// tallowmere: the camera set-up and calibration application.
#include "shell/Startup.h"

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    return desktop->run();
}
