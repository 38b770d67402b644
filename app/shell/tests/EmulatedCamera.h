// The window's tests over the whole stack: the emulated line-scan camera behind
// rookwell.cti, staged in the test's own network namespace (testing/e2e), started as a
// child process and stopped by its pid. The test target defines ROOKWELL_CTI_PATH and
// EMULATOR_PROGRAM (shell_emulator_test in app/shell/CMakeLists.txt).
#pragma once

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stage.h"

namespace shelltest {

// Why the stack cannot run in this process (to skip with), empty when it can.
inline QString privateNetworkProblem() {
    if (gevtest::privateNetwork()) return {};
    return QStringLiteral("needs a private network namespace: ") + QString::fromStdString(gevtest::networkProblem());
}

class EmulatedCamera {
public:
    // A 4096 × 64 Mono8 camera on `ip` (added to loopback) with serial number `serial`, and
    // any further emulator arguments (`--mono16`, `--zip`); throws e2e::StageError saying what is missing.
    EmulatedCamera(std::uint32_t ip, const char* serial, const std::vector<std::string>& extra = {}) {
        if (!gevtest::addLoopbackAddress(ip)) throw e2e::StageError("cannot add " + e2e::ipText(ip) + " to loopback");
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, ip);
        std::vector<std::string> arguments{
            EMULATOR_PROGRAM,       "--ip",     e2e::ipText(ip),        "--serial", serial, "--width",
            std::to_string(kWidth), "--height", std::to_string(kHeight)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        m_camera = e2e::startCamera(arguments, ip, m_stage->folder() / "camera.log");
    }

    static constexpr int kWidth = 4096;
    static constexpr int kHeight = 64;

private:
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;  // goes first: the camera stops before its stage
};

// Several such cameras behind one stage (rookwell.cti told of each address), serial
// `serials[k]` on `ips[k]`.
class EmulatedCameras {
public:
    EmulatedCameras(const std::vector<std::uint32_t>& ips, const std::vector<std::string>& serials) {
        for (std::uint32_t ip : ips)
            if (!gevtest::addLoopbackAddress(ip))
                throw e2e::StageError("cannot add " + e2e::ipText(ip) + " to loopback");
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, ips);
        for (std::size_t k = 0; k < ips.size(); ++k)
            m_cameras.push_back(e2e::startCamera(
                {EMULATOR_PROGRAM, "--ip", e2e::ipText(ips[k]), "--serial", serials[k], "--width",
                 std::to_string(EmulatedCamera::kWidth), "--height", std::to_string(EmulatedCamera::kHeight)},
                ips[k], m_stage->folder() / (serials[k] + ".log")));
    }
    ~EmulatedCameras() { m_cameras.clear(); }  // the cameras stop before their stage

private:
    std::unique_ptr<e2e::Stage> m_stage;
    std::vector<std::unique_ptr<gevtest::Child>> m_cameras;
};

// The discovery dialog's row of the camera with `serial`, or null.
inline QTreeWidgetItem* discoveredCamera(QTreeWidget* tree, const char* serial) {
    const QString text = QStringLiteral("SN:") + QString::fromLatin1(serial);
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        for (int c = 0; c < tree->topLevelItem(r)->childCount(); ++c)
            if (tree->topLevelItem(r)->child(c)->text(2) == text) return tree->topLevelItem(r)->child(c);
    return nullptr;
}

}  // namespace shelltest
