// One modulation bar (grey channel) with its running maximum.
import QtQuick

ModulationBarChart {
    title: "Modulation"
    bars: function () {
        return [{ centre: 0.5, width: 2 / 3, value: value, max: valueMax,
                  colour: displayColor, light: displayLightColor, maxColour: "gray" }]
    }
}
