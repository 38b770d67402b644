// tallowmere: the camera set-up and calibration application.
#include "shell/Startup.h"

int main(int argc, char** argv) {
    return brindle::shell::runApplication(argc, argv);
}
