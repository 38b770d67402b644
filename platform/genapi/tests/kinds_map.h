// Test support for the node tests: the hand-written kinds.xml description over an in-memory port.
#pragma once

#include <genapi/GenApi.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

namespace genapi_test {

// Gives each test a fresh node map built from the kinds.xml fixture, connected to an in-memory
// port whose registers for width, pixel format and raw exposure already hold known values. The
// helpers look nodes up by name and flatten node or feature lists into plain names, so a test can
// compare whole lists with expected ones.
class KindsMap : public ::testing::Test {
protected:
    void SetUp() override {
        map = genapi_test::makeMap(genapi_test::readFixture("kinds.xml"));
        ASSERT_TRUE(map->Connect(&port, "Device"));
        port.setU32(0x100, 640);
        port.setU32(0x110, 17301505);  // Mono8
        port.setU32(0x210, 100);       // exposure raw
    }
    // Throws on an unknown name, so a gap in the fixture ends the test with a readable message
    // instead of a null dereference.
    GenApi::INode* node(const char* name) {
        GenApi::INode* n = map->GetNode(name);
        if (!n) throw std::runtime_error(std::string("fixture lacks ") + name);
        return n;
    }
    std::vector<std::string> names(const GenApi::NodeList_t& nodes) {
        std::vector<std::string> out;
        for (GenApi::INode* n : nodes) out.push_back(n->GetName());
        return out;
    }
    std::vector<std::string> names(const GenApi::FeatureList_t& values) {
        std::vector<std::string> out;
        for (GenApi::IValue* v : values) out.push_back(v->GetNode()->GetName());
        return out;
    }

    // Declared before the map and so destroyed after it: the map reads through this port once
    // SetUp has connected the two.
    MemoryPort port;
    std::unique_ptr<GenApi::INodeMap> map;
};

}  // namespace genapi_test
