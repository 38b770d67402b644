// A result leaf: a childless tree node that holds polygons.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tamberlin/IROI.h"
#include "tamberlin/JobElement.h"

namespace QD::ImageProcessingModel {

// Joins the tree node and the polygon interface, so a consumer walking the children as IJobElement
// can reach the regions with a dynamic_cast to IROI.
class RoiElement : public JobElement, public IROI {
public:
    // Sizes are not compared here: the caller supplies one label per polygon, while the column
    // labels name the coordinates of a point.
    RoiElement(std::string name, std::vector<std::string> labels, std::vector<std::string> columnLabels,
               std::vector<Polygon> polygons)
        : JobElement(std::move(name)),
          m_labels(std::move(labels)),
          m_columnLabels(std::move(columnLabels)),
          m_polygons(std::move(polygons)) {}

    const std::vector<Polygon>& getPolygons() const override { return m_polygons; }
    const std::vector<std::string>& getColumnLabels() const override { return m_columnLabels; }
    const std::vector<std::string>& getLabels() const override { return m_labels; }

private:
    std::vector<std::string> m_labels;
    std::vector<std::string> m_columnLabels;
    std::vector<Polygon> m_polygons;
};

}  // namespace QD::ImageProcessingModel
