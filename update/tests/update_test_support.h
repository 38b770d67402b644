#pragma once
// Fixtures of the update tests: a scratch folder with a private registry store
// and index files in it; the index writer and the HTTPS server are in update_fixtures.h.
#include "Download.h"
#include "update_fixtures.h"
#include "brindle/os/process.h"
#include "brindle/os/registry.h"
#include "test_support.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;
using brindle::os::testing::EnvGuard;
using brindle::os::testing::readFile;
using brindle::os::testing::TempDir;
using brindle::os::testing::writeFile;
using namespace std::chrono_literals;

inline std::string md5Of(const fs::path& p) {
    std::string md5;
    if (pendlecroft::computeFileMd5(p.string(), md5) != 0) throw std::runtime_error("cannot hash " + p.string());
    return md5;
}

// A private scratch folder with its own registry store for one test.
class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture()
        : registryEnv(brindle::os::kRegistryFileEnv, (tmp / "registry.reg").string()),
          display("DISPLAY", std::nullopt) {}
    brindle::os::RegistryStore registry() const { return brindle::os::RegistryStore((tmp / "registry.reg")); }
    fs::path writeIndex(const std::vector<IndexSoftware>& software, const std::string& name = "QD-SoftwareIndex.xml") {
        const fs::path p = tmp / name;
        writeFile(p, indexXml(software));
        return p;
    }

    TempDir tmp;
    EnvGuard registryEnv;
    EnvGuard display;
};

}  // namespace update_test
