// Modulation as pointers over a half circle: 0 points left, 100 right.
import QtQuick

ChartWindow {
    id: chart
    title: "Modulation"
    zoomX: true
    zoomY: true

    property var view: ({ x0: -1, x1: 1, y0: 0, y1: 1 })

    zoomTo: function (px0, py0, px1, py1) {
        var r = plotRect(area.width, area.height)
        var v = view
        view = { x0: valueAtX(px0, v.x0, v.x1, r), x1: valueAtX(px1, v.x0, v.x1, r),
                 y0: valueAtY(py1, v.y0, v.y1, r), y1: valueAtY(py0, v.y0, v.y1, r) }
    }
    resetZoom: function () { view = { x0: -1, x1: 1, y0: 0, y1: 1 } }

    function pointer(ctx, r, value, colour) {
        var a = value / 100 * Math.PI
        line(ctx, mapX(0, view.x0, view.x1, r), mapY(0, view.y0, view.y1, r),
             mapX(-Math.cos(a), view.x0, view.x1, r), mapY(Math.sin(a), view.y0, view.y1, r), colour, 3)
    }

    painter: function (ctx, w, h) {
        var r = plotRect(w, h)
        var v = view
        ctx.save()
        ctx.beginPath()
        ctx.rect(r.x, r.y, r.w, r.h)
        ctx.clip()
        for (var i = 0; i <= 4; ++i) {
            var gy = mapY(i / 4, v.y0, v.y1, r)
            var gx = mapX(-1 + i / 2, v.x0, v.x1, r)
            line(ctx, r.x, gy, r.x + r.w, gy, "lightgray", 1)
            line(ctx, gx, r.y, gx, r.y + r.h, "lightgray", 1)
        }
        var channels = [[showRed, redValue, "red"], [showGreen, greenValue, "green"], [showBlue, blueValue, "blue"]]
        for (var c = 0; c < channels.length; ++c) {
            if (channels[c][0])
                pointer(ctx, r, channels[c][1], channels[c][2])
        }
        if (showLimits)
            pointer(ctx, r, limitValue, "magenta")
        ctx.restore()
        line(ctx, r.x, r.y, r.x, r.y + r.h, "black", 2)
        line(ctx, r.x, r.y + r.h, r.x + r.w, r.y + r.h, "black", 2)
        text(ctx, "0.00", mapX(-1, v.x0, v.x1, r), r.y + r.h + 16, "black", "center")
        text(ctx, "100.00", mapX(1, v.x0, v.x1, r), r.y + r.h + 16, "black", "center")

        if (showLimits)
            text(ctx, "Limit: " + limitValue.toFixed(digitCount), r.x + r.w, r.y - 6, "magenta", "right")
        if (showValues) {
            for (var k = 0; k < channels.length; ++k) {
                if (!channels[k][0])
                    continue
                var cx = r.x + r.w * (1 + 2 * k) / 6
                text(ctx, channels[k][1].toFixed(digitCount), cx, r.y + 14, channels[k][2], "center")
                ctx.beginPath()
                ctx.fillStyle = channels[k][1] > limitValue ? "green" : "red"
                ctx.arc(cx, r.y + 24, 4, 0, 2 * Math.PI)
                ctx.fill()
            }
        }
    }
}
