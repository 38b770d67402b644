// A result leaf: a childless tree node that holds a matrix.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tamberlin/IMatrix.h"
#include "tamberlin/JobElement.h"

namespace QD::ImageProcessingModel {

// Joins the tree node and the matrix interface, so a consumer walking the children as IJobElement
// can reach the values with a dynamic_cast to IMatrix.
class MatrixElement : public JobElement, public IMatrix {
public:
    // Sizes are not compared here: the caller supplies one label per row of values and one column
    // label per entry of a row.
    MatrixElement(std::string name, std::vector<std::string> labels, std::vector<std::string> columnLabels,
                  std::vector<std::vector<float>> values)
        : JobElement(std::move(name)),
          m_labels(std::move(labels)),
          m_columnLabels(std::move(columnLabels)),
          m_values(std::move(values)) {}

    const std::vector<std::vector<float>>& getValues() const override { return m_values; }
    const std::vector<std::string>& getColumnLabels() const override { return m_columnLabels; }
    const std::vector<std::string>& getLabels() const override { return m_labels; }

private:
    std::vector<std::string> m_labels;
    std::vector<std::string> m_columnLabels;
    std::vector<std::vector<float>> m_values;
};

}  // namespace QD::ImageProcessingModel
