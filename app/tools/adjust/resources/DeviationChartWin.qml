// Left, mean and right spacing deviation of the ruler bars, in percent.
import QtQuick

ChartWindow {
    id: chart
    title: "Deviation"
    zoomY: true

    property var zoom: null // [low, high] after a zoom

    function range() {
        var lo = zoom ? zoom[0] : -displayValueDev
        var hi = zoom ? zoom[1] : displayValueDev
        var values = [valueDevLeft, valueDevRight, valueDevMean]
        for (var i = 0; i < values.length; ++i) {
            lo = Math.min(lo, 1.2 * values[i])
            hi = Math.max(hi, 1.2 * values[i])
        }
        return openRange(lo, hi)
    }

    zoomTo: function (x0, y0, x1, y1) {
        var r = plotRect(area.width, area.height)
        var span = range()
        var hi = Math.round(valueAtY(y0, span[0], span[1], r) * 100) / 100
        var lo = Math.round(valueAtY(y1, span[0], span[1], r) * 100) / 100
        if (hi > lo)
            zoom = [lo, hi]
    }
    resetZoom: function () { zoom = null }

    painter: function (ctx, w, h) {
        var r = plotRect(w, h)
        var span = range()
        var lo = span[0], hi = span[1]
        gridAndAxes(ctx, r, [], labels(lo, hi, digitCount))
        line(ctx, r.x, mapY(0, lo, hi, r), r.x + r.w, mapY(0, lo, hi, r), "black", 1)
        line(ctx, r.x + r.w / 2, r.y, r.x + r.w / 2, r.y + r.h, "black", 1)

        if (showLimits) {
            line(ctx, r.x, mapY(limitValue, lo, hi, r), r.x + r.w, mapY(limitValue, lo, hi, r), "magenta", 1)
            line(ctx, r.x, mapY(-limitValue, lo, hi, r), r.x + r.w, mapY(-limitValue, lo, hi, r), "magenta", 1)
            text(ctx, "Limit: " + limitValue.toFixed(digitCount), r.x + r.w, r.y - 6, "magenta", "right")
        }
        var yl = mapY(valueDevLeft, lo, hi, r)
        var yr = mapY(valueDevRight, lo, hi, r)
        var ym = mapY(valueDevMean, lo, hi, r)
        line(ctx, r.x, yl, r.x + r.w / 2, yl, stateColour(valueDevLeft, limitValue), 3)
        line(ctx, r.x + r.w / 2, yr, r.x + r.w, yr, stateColour(valueDevRight, limitValue), 3)
        line(ctx, r.x, ym, r.x + r.w, ym, stateColour(valueDevMean, limitValue), 3)

    }

    // Left and right under their ends of the plot, the mean on a row of its own between them.
    readonly property var plot: plotRect(area.width, area.height)
    Text {
        objectName: "deviationLeft"
        visible: showValues
        text: "left " + valueDevLeft.toFixed(4)
        color: stateColour(valueDevLeft, limitValue)
        font.pixelSize: 12
        x: chart.plot.x
        y: chart.plot.y + chart.plot.h + 4
    }
    Text {
        objectName: "deviationRight"
        visible: showValues
        text: "right " + valueDevRight.toFixed(4)
        color: stateColour(valueDevRight, limitValue)
        font.pixelSize: 12
        x: chart.plot.x + chart.plot.w - width
        y: chart.plot.y + chart.plot.h + 4
    }
    Text {
        objectName: "deviationMean"
        visible: showValues
        text: "mean " + valueDevMean.toFixed(4)
        color: stateColour(valueDevMean, limitValue)
        font.pixelSize: 12
        x: chart.plot.x + (chart.plot.w - width) / 2
        y: chart.plot.y + chart.plot.h + 20
    }
}
