// Red, green and blue modulation bars with their running maxima.
import QtQuick

ModulationBarChart {
    title: "Modulation"
    bars: function () {
        var list = []
        if (showRed)
            list.push({ centre: 1 / 6, width: 1 / 5, value: redValue, max: redMax,
                        colour: "red", light: "salmon", maxColour: "salmon" })
        if (showGreen)
            list.push({ centre: 1 / 2, width: 1 / 5, value: greenValue, max: greenMax,
                        colour: "green", light: "lightgreen", maxColour: "limegreen" })
        if (showBlue)
            list.push({ centre: 5 / 6, width: 1 / 5, value: blueValue, max: blueMax,
                        colour: "blue", light: "lightblue", maxColour: "steelblue" })
        return list
    }
}
