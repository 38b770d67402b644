// Small pieces the adjustment window's sources share.
#pragma once

#include <array>
#include <cstdint>

#include <QRadioButton>
#include <QString>

#include "adjust/window/JustageWindow.h"

namespace justage {

inline constexpr std::uint32_t kBgr8 = 0x02180015;

// "dd:MM:yyyy : hh:mm:ss.zzz" of now, as the window's debug lines carry it.
QString stamp();

inline std::array<QRadioButton*, 6> cameraButtons(JustageWindow* w) {
    return {w->radioButton_SelectCam1, w->radioButton_SelectCam2, w->radioButton_SelectCam3,
            w->radioButton_SelectCam4, w->radioButton_SelectCam5, w->radioButton_SelectCam6};
}

}  // namespace justage
