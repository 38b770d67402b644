// The look every page gives its disabled controls: grey text.
#pragma once

inline constexpr const char* kDisabledControlStyleSheet =
    "QPushButton:disabled, QLineEdit:disabled, QComboBox:disabled, QDoubleSpinBox:disabled,"
    "                                            "
    "QSpinBox:disabled, QwtSlider:disabled, QGroupBox:disabled, QLabel:disabled { color: gray }";
