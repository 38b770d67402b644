// Horizontal (x) and vertical (y) offset of the scan line against the ruler, in pixels.
import QtQuick

ChartWindow {
    id: chart
    title: "Position"
    zoomX: true
    zoomY: true

    property var zoomXRange: null
    property var zoomYRange: null

    function axisRange(zoomRange, display, value) {
        var lo = zoomRange ? zoomRange[0] : -display
        var hi = zoomRange ? zoomRange[1] : display
        return openRange(Math.min(lo, 1.2 * value), Math.max(hi, 1.2 * value))
    }
    function xRange() { return axisRange(zoomXRange, displayValueDeltaX, valueDeltaX) }
    function yRange() { return axisRange(zoomYRange, displayValueDeltaY, valueDeltaY) }

    zoomTo: function (x0, y0, x1, y1) {
        var r = plotRect(area.width, area.height)
        var xs = xRange(), ys = yRange()
        var round = function (v) { return Math.round(v * 10) / 10 }
        var nx = [round(valueAtX(x0, xs[0], xs[1], r)), round(valueAtX(x1, xs[0], xs[1], r))]
        var ny = [round(valueAtY(y1, ys[0], ys[1], r)), round(valueAtY(y0, ys[0], ys[1], r))]
        if (nx[1] > nx[0] && ny[1] > ny[0]) {
            zoomXRange = nx
            zoomYRange = ny
        }
    }
    resetZoom: function () {
        zoomXRange = null
        zoomYRange = null
    }

    painter: function (ctx, w, h) {
        var r = plotRect(w, h)
        var xs = xRange(), ys = yRange()
        gridAndAxes(ctx, r, labels(xs[0], xs[1], digitCount), labels(ys[0], ys[1], digitCount))
        var x0 = mapX(0, xs[0], xs[1], r), y0 = mapY(0, ys[0], ys[1], r)
        line(ctx, x0, r.y, x0, r.y + r.h, "black", 1)
        line(ctx, r.x, y0, r.x + r.w, y0, "black", 1)

        if (showLimits) {
            var left = mapX(-limitValueDeltaX, xs[0], xs[1], r), right = mapX(limitValueDeltaX, xs[0], xs[1], r)
            var top = mapY(limitValueDeltaY, ys[0], ys[1], r), bottom = mapY(-limitValueDeltaY, ys[0], ys[1], r)
            ctx.strokeStyle = "magenta"
            ctx.lineWidth = 1
            ctx.strokeRect(left, top, right - left, bottom - top)
            text(ctx, "Limit deltaX : " + limitValueDeltaX.toFixed(digitCount), r.x, r.y - 6, "magenta")
            text(ctx, "Limit deltaY : " + limitValueDeltaY.toFixed(digitCount), r.x + r.w, r.y - 6, "magenta", "right")
        }
        var xColour = stateColour(valueDeltaX, limitValueDeltaX)
        var yColour = stateColour(valueDeltaY, limitValueDeltaY)
        var vx = mapX(valueDeltaX, xs[0], xs[1], r), vy = mapY(valueDeltaY, ys[0], ys[1], r)
        line(ctx, vx, r.y, vx, r.y + r.h, xColour, 3)
        line(ctx, r.x, vy, r.x + r.w, vy, yColour, 3)
        ctx.beginPath()
        ctx.fillStyle = (xColour === "red" || yColour === "red") ? "red" : "green"
        ctx.arc(vx, vy, 7, 0, 2 * Math.PI)
        ctx.fill()

        if (showValues) {
            text(ctx, "deltaX : " + valueDeltaX.toFixed(digitCount), r.x + r.w / 4, r.y + r.h + 34, xColour, "center")
            text(ctx, "deltaY : " + valueDeltaY.toFixed(digitCount), r.x + 3 * r.w / 4, r.y + r.h + 34, yColour, "center")
        }
    }
}
