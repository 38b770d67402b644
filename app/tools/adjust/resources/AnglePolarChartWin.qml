// Tilt angle gauge: a dial with a needle turned by angle / limit × 30 degrees.
import QtQuick
import Qt5Compat.GraphicalEffects

ChartWindow {
    id: chart
    title: "Angle"

    // Past ±90 degrees the needle parks at ±120; no angle against no limit is 0, not 0/0.
    readonly property real needleAngle: {
        if (angleValue === 0)
            return 0
        var turn = angleValue / limitValue * 30
        if (turn > 90)
            return 120
        if (turn < -90)
            return -120
        return turn
    }
    // The dial sits under the title.
    readonly property int titleSpace: 28
    readonly property real dialSize: Math.min(area.width, area.height - titleSpace)

    function degrees(v, decimals) { return v.toFixed(decimals) + "\u00b0" }

    Item {
        id: dial
        width: chart.dialSize
        height: chart.dialSize
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: chart.titleSpace

        Image {
            id: dialPicture
            anchors.fill: parent
            source: "qrc:/speedometer.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            visible: false
        }
        BrightnessContrast {
            anchors.fill: parent
            source: dialPicture
            brightness: 0.5
        }
        Image {
            objectName: "needle"
            anchors.fill: parent
            source: "qrc:/needle.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            rotation: chart.needleAngle
            Behavior on rotation {
                SmoothedAnimation { duration: 500 }
            }
        }
        Repeater {
            model: [-3, -2, -1, 0, 1, 2, 3]
            Text {
                readonly property real radius: dial.width * 0.43
                readonly property real turn: modelData * 30 * Math.PI / 180
                text: chart.degrees(modelData * limitValue, digitCount)
                color: Math.abs(modelData) * limitValue <= limitValue ? "#25be57" : "#fa053f"
                font.family: "Ubuntu"
                font.pixelSize: Math.max(10, dial.width / 28)
                x: dial.width / 2 + radius * Math.sin(turn) - width / 2
                y: dial.height / 2 - radius * Math.cos(turn) - height / 2
            }
        }
    }

    Column {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 8
        visible: showLimits
        Text { text: "Limit: " + chart.degrees(limitValue, 2); font.pixelSize: 14 }
        Text { text: (limitValue * 60).toFixed(2) + "\""; color: "#696969"; font.pixelSize: 14 }
    }
    Column {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        visible: showValues
        Text { text: "Angle: " + chart.degrees(angleValue, 2); font.pixelSize: 14 }
        Text { text: (angleValue * 60).toFixed(2) + "\""; color: "#696969"; font.pixelSize: 14 }
    }
}
