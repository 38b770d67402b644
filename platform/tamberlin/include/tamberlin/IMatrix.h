// A result holding a matrix of floats with row and column labels.
#pragma once

#include <string>
#include <vector>

namespace QD::ImageProcessingModel {

class IMatrix {
public:
    virtual ~IMatrix() = default;
    virtual const std::vector<std::vector<float>>& getValues() const = 0;
    virtual const std::vector<std::string>& getColumnLabels() const = 0;
    virtual const std::vector<std::string>& getLabels() const = 0;
};

}  // namespace QD::ImageProcessingModel
