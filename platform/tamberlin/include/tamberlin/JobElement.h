// A tree node with a name and an ordered list of children.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tamberlin/IJobElement.h"

namespace QD::ImageProcessingModel {

class JobElement : public IJobElement {
public:
    explicit JobElement(std::string name = {});

    const std::string& getName() const override { return m_name; }
    void setName(const std::string& name) override { m_name = name; }

    const std::vector<std::shared_ptr<IJobElement>>& getChildren() const { return m_children; }
    void addChild(std::shared_ptr<IJobElement> child);

private:
    std::string m_name;
    std::vector<std::shared_ptr<IJobElement>> m_children;
};

}  // namespace QD::ImageProcessingModel
