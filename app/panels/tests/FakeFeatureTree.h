// A scripted module for the feature tree tests: the model's call-table double
// (FakeVyx) with float and bool calls added, the library's feature manager over it
// and the Qt feature manager the panels take.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "FakeVyx.h"
#include "model/FeatureManager.h"
#include "model/ScopedVyxCalls.h"
#include "model/qt/FeatureManagerQt.h"

namespace paneltest {

using fake::param;

class FakeFeatureTree {
public:
    FakeFeatureTree() {
        VYX::VyxCalls c = VYX::vyx();
        c.setFeatureFloat = [](vyxHandle, const char* name, double v, vyxModuleLevel) -> vyxErr {
            fake::F().log(std::string("setFloat ") + name + " " + std::to_string(v));
            fake::Node* n = fake::F().find(name);
            if (n == nullptr) return VYX::NotFound;
            n->parameter.floatValue = v;
            return 0;
        };
        c.setFeatureBool = [](vyxHandle, const char* name, bool v, vyxModuleLevel) -> vyxErr {
            fake::F().log(std::string("setBool ") + name + " " + (v ? "1" : "0"));
            fake::Node* n = fake::F().find(name);
            if (n == nullptr) return VYX::NotFound;
            if (writeResult != 0) return writeResult;
            n->parameter.intValue = v;
            return 0;
        };
        // Writes land in the parameter record, which is what a re-read returns.
        c.setFeatureInt = [](vyxHandle, const char* name, std::int64_t v, vyxModuleLevel) -> vyxErr {
            fake::F().log(std::string("setInt ") + name + " " + std::to_string(v));
            fake::Node* n = fake::F().find(name);
            if (n == nullptr) return VYX::NotFound;
            if (writeResult != 0) return writeResult;
            n->parameter.intValue = v;
            return 0;
        };
        c.setFeatureString = [](vyxHandle, const char* name, const char* value, vyxModuleLevel) -> vyxErr {
            fake::F().log(std::string("setString ") + name + " " + value);
            fake::Node* n = fake::F().find(name);
            if (n == nullptr) return VYX::NotFound;
            std::snprintf(n->parameter.stringValue, sizeof(n->parameter.stringValue), "%s", value);
            return 0;
        };
        m_scope = std::make_unique<VYX::ScopedVyxCalls>(c);
        vyx.addNode("", param("Root", VYX_FT_CATEGORY));
    }

    // A feature under `parent`; `edit` adjusts its record.
    template <typename Edit>
    vyxFeatureParameter& add(const std::string& parent, const std::string& name, std::int32_t type, Edit edit) {
        vyxFeatureParameter p = param(name, type);
        p.visibility = 1;
        edit(p);
        vyx.addNode(parent, p);
        return vyx.nodes[name].parameter;
    }
    vyxFeatureParameter& add(const std::string& parent, const std::string& name, std::int32_t type) {
        return add(parent, name, type, [](vyxFeatureParameter&) {});
    }
    vyxFeatureParameter& node(const std::string& name) { return vyx.nodes[name].parameter; }

    // The module's managers over what was added so far.
    FeatureManagerQt* makeManager() {
        core = std::make_shared<VYX::FeatureManager>();
        core->readAllFeatures(7, VYX::VYX_DEVICE_MODULE);
        return new FeatureManagerQt(core);
    }

    static inline VYX::vyxErr writeResult = 0;
    fake::FakeVyx vyx;
    std::shared_ptr<VYX::FeatureManager> core;

private:
    std::unique_ptr<VYX::ScopedVyxCalls> m_scope;
};

inline void setText(char* field, std::size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

}  // namespace paneltest
