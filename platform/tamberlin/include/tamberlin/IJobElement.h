// A named node of a job or result tree.
#pragma once

#include <string>

namespace QD::ImageProcessingModel {

class IJobElement {
public:
    virtual ~IJobElement() = default;
    virtual const std::string& getName() const = 0;
    virtual void setName(const std::string& name) = 0;
};

}  // namespace QD::ImageProcessingModel
