// Frame shared by the adjustment charts: a full-screen window with a white area, the
// title, a canvas repainted every 30 ms, the zoom rectangle and the drawing helpers.
import QtQuick
import QtQuick.Window

Window {
    id: root
    visible: true
    visibility: Window.FullScreen
    width: 480
    height: 360
    color: "#ececec"

    // Zoom directions; zoomTo gets the dragged rectangle in area pixels.
    property bool zoomX: false
    property bool zoomY: false
    property var painter: function (ctx, w, h) {}
    property var zoomTo: function (x0, y0, x1, y1) {}
    property var resetZoom: function () {}
    property alias area: area
    // What a chart declares lands in the white area.
    default property alias content: area.data
    property alias canvas: canvas

    readonly property string labelFont: "12px sans-serif"

    function plotRect(w, h) {
        return { x: 60, y: 40, w: Math.max(w - 85, 1), h: Math.max(h - 80, 1) }
    }
    function mapX(v, lo, hi, r) { return r.x + (v - lo) / (hi - lo) * r.w }
    function mapY(v, lo, hi, r) { return r.y + r.h - (v - lo) / (hi - lo) * r.h }
    function valueAtX(px, lo, hi, r) { return lo + (px - r.x) / r.w * (hi - lo) }
    function valueAtY(py, lo, hi, r) { return lo + (r.y + r.h - py) / r.h * (hi - lo) }
    // A range that can be drawn: an empty one is opened around its value.
    function openRange(lo, hi) { return hi > lo ? [lo, hi] : [lo - 1, hi + 1] }
    function stateColour(value, limit) { return Math.abs(value) > limit ? "red" : "green" }
    function line(ctx, x0, y0, x1, y1, colour, width) {
        ctx.beginPath()
        ctx.strokeStyle = colour
        ctx.lineWidth = width
        ctx.moveTo(x0, y0)
        ctx.lineTo(x1, y1)
        ctx.stroke()
    }
    function text(ctx, s, x, y, colour, align) {
        ctx.font = labelFont
        ctx.fillStyle = colour
        ctx.textAlign = align === undefined ? "left" : align
        ctx.fillText(s, x, y)
    }
    // Grid at 0, 25, 50, 75 and 100 % with labels (either list may be empty), then the
    // black axes on the left and bottom edges.
    function gridAndAxes(ctx, r, xLabels, yLabels) {
        for (var i = 0; i <= 4; ++i) {
            var gx = r.x + r.w * i / 4
            var gy = r.y + r.h - r.h * i / 4
            line(ctx, gx, r.y, gx, r.y + r.h, "lightgray", 1)
            line(ctx, r.x, gy, r.x + r.w, gy, "lightgray", 1)
            if (xLabels.length > i)
                text(ctx, xLabels[i], gx, r.y + r.h + 16, "black", "center")
            if (yLabels.length > i)
                text(ctx, yLabels[i], r.x - 6, gy + 4, "black", "right")
        }
        line(ctx, r.x, r.y, r.x, r.y + r.h, "black", 2)
        line(ctx, r.x, r.y + r.h, r.x + r.w, r.y + r.h, "black", 2)
    }
    function labels(lo, hi, decimals) {
        var out = []
        for (var i = 0; i <= 4; ++i) {
            var v = lo + (hi - lo) * i / 4
            // No "-0.0" for a value that only rounding made negative.
            out.push((Math.abs(v) < 0.5 * Math.pow(10, -decimals) ? 0 : v).toFixed(decimals))
        }
        return out
    }

    Rectangle {
        id: area
        anchors.fill: parent
        anchors.margins: 10
        color: "white"

        Canvas {
            id: canvas
            objectName: "chartCanvas"
            anchors.fill: parent
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                root.painter(ctx, width, height)
            }
        }

        Text {
            objectName: "chartTitle"
            text: chartTitle
            textFormat: Text.RichText
            color: "black"
            font.pixelSize: 16
            anchors.horizontalCenter: parent.horizontalCenter
            y: 5
        }

        Rectangle {
            id: zoomBand
            color: "blue"
            opacity: 0.6
            visible: false
        }

        MouseArea {
            anchors.fill: parent
            enabled: root.zoomX || root.zoomY
            property real startX: 0
            property real startY: 0
            function place(mx, my) {
                zoomBand.x = root.zoomX ? Math.min(startX, mx) : 0
                zoomBand.width = root.zoomX ? Math.abs(mx - startX) : area.width
                zoomBand.y = root.zoomY ? Math.min(startY, my) : 0
                zoomBand.height = root.zoomY ? Math.abs(my - startY) : area.height
            }
            onPressed: function (mouse) {
                startX = mouse.x
                startY = mouse.y
                place(mouse.x, mouse.y)
                zoomBand.visible = true
            }
            onPositionChanged: function (mouse) { place(mouse.x, mouse.y) }
            onReleased: function (mouse) {
                zoomBand.visible = false
                // Small drags are clicks, not zooms.
                if ((root.zoomX && Math.abs(mouse.x - startX) < 10) || (root.zoomY && Math.abs(mouse.y - startY) < 10))
                    return
                root.zoomTo(Math.min(startX, mouse.x), Math.min(startY, mouse.y),
                            Math.max(startX, mouse.x), Math.max(startY, mouse.y))
            }
            onDoubleClicked: root.resetZoom()
        }
    }

    Timer {
        interval: 30
        repeat: true
        running: true
        onTriggered: canvas.requestPaint()
    }
}
