// A result holding image regions as polygons in pixel coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QD::ImageProcessingModel {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

using Polygon = std::vector<Point>;

class IROI {
public:
    virtual ~IROI() = default;
    virtual const std::vector<Polygon>& getPolygons() const = 0;
    virtual const std::vector<std::string>& getColumnLabels() const = 0;
    virtual const std::vector<std::string>& getLabels() const = 0;
};

}  // namespace QD::ImageProcessingModel
