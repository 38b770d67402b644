// Modulation bars on a 0 ... 100 scale; the mono and RGB charts list their bars.
import QtQuick

ChartWindow {
    id: chart
    zoomY: true

    // Each bar: { centre, width (fractions of the plot), value, max, colour, light, maxColour }.
    property var bars: function () { return [] }
    property var zoom: null

    function range() { return zoom ? zoom : [0, 100] }

    zoomTo: function (x0, y0, x1, y1) {
        var r = plotRect(area.width, area.height)
        var span = range()
        var hi = Math.round(valueAtY(y0, span[0], span[1], r) * 10) / 10
        var lo = Math.round(valueAtY(y1, span[0], span[1], r) * 10) / 10
        if (hi - lo >= 2)
            zoom = [lo, hi]
    }
    resetZoom: function () { zoom = null }

    painter: function (ctx, w, h) {
        var r = plotRect(w, h)
        var span = range()
        var lo = span[0], hi = span[1]
        gridAndAxes(ctx, r, [], zoom ? labels(lo, hi, 2) : ["0", "25", "50", "75", "100"])
        ctx.save()
        ctx.beginPath()
        ctx.rect(r.x, r.y, r.w, r.h)
        ctx.clip()
        var list = bars()
        for (var i = 0; i < list.length; ++i) {
            var b = list[i]
            var left = r.x + r.w * (b.centre - b.width / 2)
            var bw = r.w * b.width
            var base = mapY(Math.max(lo, 0), lo, hi, r)
            ctx.fillStyle = b.light
            ctx.fillRect(left, mapY(b.max, lo, hi, r), bw, base - mapY(b.max, lo, hi, r))
            ctx.fillStyle = b.colour
            ctx.fillRect(left, mapY(b.value, lo, hi, r), bw, base - mapY(b.value, lo, hi, r))
        }
        if (showLimits)
            line(ctx, r.x, mapY(limitValue, lo, hi, r), r.x + r.w, mapY(limitValue, lo, hi, r), "magenta", 1)
        ctx.restore()

        if (showLimits)
            text(ctx, "Limit: " + limitValue.toFixed(digitCount), r.x + r.w, r.y - 6, "magenta", "right")
    }

    // Under each bar its value and, below that, its maximum; the words once, left of them.
    readonly property var plot: plotRect(area.width, area.height)
    Column {
        visible: showValues
        x: chart.plot.x - 6 - width
        y: chart.plot.y + chart.plot.h + 4
        Text { objectName: "valueLegend"; text: "value"; color: "black"; font.pixelSize: 12; anchors.right: parent.right }
        Text { objectName: "maxLegend"; text: "(max)"; color: "gray"; font.pixelSize: 12; anchors.right: parent.right }
    }
    Repeater {
        model: showValues ? chart.bars() : []
        delegate: Column {
            x: chart.plot.x + chart.plot.w * modelData.centre - width / 2
            y: chart.plot.y + chart.plot.h + 4
            Text {
                objectName: "barValue"
                text: modelData.value.toFixed(digitCount)
                color: modelData.colour
                font.pixelSize: 12
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                objectName: "barMax"
                text: "(" + modelData.max.toFixed(digitCount) + ")"
                color: modelData.maxColour
                font.pixelSize: 12
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
