// The sections of the system report, each as text. The main window puts the program
// version first and joins them in this order, then getFwInfo for every open camera.
#pragma once

#include <QString>

#include "vyx/vyxTypes.h"

namespace COLLECTSYSINFO {

// The system-information library's texts (operating system, memory, GPU, software,
// data folder listing).
QString getSystemInfo();
// The producer settings of Brenn.ini: the three parts below, each followed by "\n".
QString getTLProducerInfo();
QString getSelectedProducers();
QString getTLProducerList();
QString getAdditionalSearchPath();
// A fresh discovery (400 ms) and the record of every camera found.
QString getDetectedCameras();
// OpenGL properties of the GPU; empty when no context can be made.
QString getGpuInfo();
// The firmware features of an open camera.
QString getFwInfo(vyxHandle camera);

}  // namespace COLLECTSYSINFO
