/*
 * Implements the tree node that jobs and results share.
 */
#include "tamberlin/JobElement.h"

#include <stdexcept>
#include <utility>

namespace QD::ImageProcessingModel {

JobElement::JobElement(std::string name) : m_name(std::move(name)) {}

void JobElement::addChild(std::shared_ptr<IJobElement> child) {
    // Refusing null here lets readers of getChildren use each entry unchecked.
    if (!child) throw std::invalid_argument("A job element cannot hold an empty child");
    m_children.push_back(std::move(child));
}

}  // namespace QD::ImageProcessingModel
