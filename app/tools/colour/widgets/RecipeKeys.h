// The recipe members the dialog reads and writes.
#pragma once

#include "colour/ConfigFile.h"

namespace Marlo::recipe {

inline const QD::Utils::KeyPath kChart{"ProcessorChain", "PatchDetector", "Chart"};
inline const QD::Utils::KeyPath kRoi{"ProcessorChain", "PatchDetector", "ROI"};
inline const QD::Utils::KeyPath kColourDomain{"ProcessorChain", "EstimateColourTransform", "ColourDomain"};
inline const QD::Utils::KeyPath kDistanceMetric{"ProcessorChain", "EstimateColourTransform", "DistanceMetric"};
inline const QD::Utils::KeyPath kTargetValues{"ProcessorChain", "EstimateColourTransform", "TargetValues"};
inline const QD::Utils::KeyPath kCcm{"ProcessorChain", "EstimateColourTransform", "OutputColorCorrectionMatrix"};
inline const QD::Utils::KeyPath kError{"ProcessorChain", "EstimateColourTransform", "OutputError"};
inline const QD::Utils::KeyPath kSourceLab{"ProcessorChain", "EstimateColourTransform",
                                           "OutputSourceTransformedCIELab"};
inline const QD::Utils::KeyPath kTargetLab{"ProcessorChain", "EstimateColourTransform", "OutputTargetCIELab"};

// The matrix written into the camera is fetched by this name, not through the recipe.
inline constexpr const char* kUploadedMatrixName = "Color Correction Matrix";

}  // namespace Marlo::recipe
