// One ruler description from AdjustRulerDescription.json; lengths in mm.
#pragma once

namespace brindle::adjust {

// Keeps parallel dimensions for the N and the modulation patterns; a default record is zero except
// for PatternWidthN, whose 1.0 keeps the aspect PatternHeight / PatternWidthN finite.
struct RulerRecord {
    double PatternWidthN = 1.0;
    double PatternWidthModulation = 0.0;
    double DistanceCenterToFirstPatternN = 0.0;
    double DistanceCenterToFirstPatternModulation = 0.0;
    double DistancePatternToPatternN = 0.0;
    double DistancePatternToPatternModulation = 0.0;
    double PatternHeight = 0.0;
    double OffsetRulerCenter = 0.0;

    friend bool operator==(const RulerRecord&, const RulerRecord&) = default;
};

}  // namespace brindle::adjust
