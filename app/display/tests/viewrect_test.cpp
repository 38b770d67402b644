/*
 * Checks the arithmetic of Viewrect and of the two transforms against numbers worked out by hand,
 * without a window or a GL context. A transform's border rectangle gives the image's extent in
 * model units; Viewrect multiplies it by its scale to get a virtual size in pixels, and that scale
 * goes back into the transforms to build their matrices. ImageViewrect sets up the first half of
 * this path, MappedView all of it. In both, the border is read after the image size is set,
 * because it follows the image's aspect.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "display/OpenGLTransform.h"
#include "display/Viewrect.h"
#include "display/WidgetToImageOpenGLTransform.h"

namespace {

// A view rectangle over an image as the image view sets it up.
struct ImageViewrect {
    OpenGLTransform mvp;
    Viewrect rect;
    explicit ImageViewrect(QSize image) {
        mvp.setVerticalMirror(true);
        mvp.setImageSize(image);
        rect.setBorder(mvp.getBorderRect());
        rect.setImageSize(image);
    }
};

TEST(Viewrect, FitToImageSizeIsOnePixelPerPixel) {
    ImageViewrect v(QSize(2048, 1000));
    // The longer side spans 2 model units and the shorter follows the aspect: 2 * 1000 / 2048 =
    // 0.9765625.
    EXPECT_FLOAT_EQ(float(v.rect.border().width()), 2.0f);
    EXPECT_FLOAT_EQ(float(v.rect.border().height()), 0.9765625f);
    QSignalSpy zoom(&v.rect, &Viewrect::zoomValueChanged);
    v.rect.fitToImageSize();
    // Scale is pixels per model unit: 2048 pixels over 2 units give 1024, which counts as 100
    // percent.
    EXPECT_FLOAT_EQ(v.rect.scale(), 1024.0f);
    EXPECT_EQ(v.rect.virtualSize(), QSize(2048, 1000));
    ASSERT_FALSE(zoom.isEmpty());
    EXPECT_FLOAT_EQ(zoom.last().at(0).toFloat(), 100.0f);

    v.rect.setZoomPercent(50.0);
    EXPECT_EQ(v.rect.virtualSize(), QSize(1024, 500));
    v.rect.fitToSize(QSize(512, 512));
    // The width limits the fit: 512 / 2 gives scale 256, and 0.9765625 * 256 is 250 pixels of
    // height.
    EXPECT_EQ(v.rect.virtualSize(), QSize(512, 250));
}

TEST(Viewrect, ScaleIsClampedToItsLimits) {
    ImageViewrect square(QSize(100, 100));
    square.rect.setScale(0.0f);
    // The border is 2 units wide, so a scale of 0.5 leaves one pixel; the upper limit, 2^30, makes
    // 2^31.
    EXPECT_FLOAT_EQ(square.rect.scale(), 0.5f);
    EXPECT_EQ(square.rect.virtualSize(), QSize(1, 1));
    square.rect.setScale(1e12f);
    EXPECT_FLOAT_EQ(square.rect.scale(), 2147483648.0f / 2.0f);
    QSignalSpy scale(&square.rect, &Viewrect::scaleChanged);
    square.rect.setScale(1e13f);
    // 1e13 is clamped to the limit already reached, so nothing changes and nothing is announced.
    EXPECT_EQ(scale.count(), 0);
}

TEST(Viewrect, ZoomStopsAtOneThousandPercent) {
    const struct {
        double percent;
        double factor;
        double expectedPercent;
    } cases[] = {{800.0, 1.5, 1000.0}, {1000.0, 2.0, 1000.0}, {100.0, 2.0, 200.0}, {200.0, 0.5, 100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        ImageViewrect v(QSize(1000, 1000));
        v.rect.setZoomPercent(c.percent);
        const float before = v.rect.scale();
        v.rect.zoom(c.factor);
        // Percent is proportional to scale, so the ratio of the scales gives the new percentage:
        // 800 * 1.5 would be 1200 and stops at 1000.
        EXPECT_NEAR(v.rect.scale() / before * c.percent, c.expectedPercent, 1e-3);
    }
}

TEST(Viewrect, SignalsOnlyOnChange) {
    ImageViewrect v(QSize(10, 10));
    QSignalSpy pos(&v.rect, &Viewrect::virtualPosChanged);
    QSignalSpy border(&v.rect, &Viewrect::borderChanged);
    v.rect.setHorizontalVirtualPos(0);
    v.rect.setVerticalVirtualPos(0);
    EXPECT_EQ(pos.count(), 0);
    v.rect.setHorizontalVirtualPos(-5);
    v.rect.setVerticalVirtualPos(7);
    ASSERT_EQ(pos.count(), 2);
    EXPECT_EQ(pos.last().at(0).toPoint(), QPoint(-5, 7));
    v.rect.setBorder(v.rect.border());
    EXPECT_EQ(border.count(), 0);
}

TEST(Viewrect, NoZoomValueWithoutAnImageHeight) {
    Viewrect rect;
    QSignalSpy zoom(&rect, &Viewrect::zoomValueChanged);
    rect.setScale(10.0f);
    rect.setVirtualPos(QPoint(3, 3));
    rect.zoom(2.0);
    EXPECT_EQ(zoom.count(), 0);
    EXPECT_FLOAT_EQ(rect.scale(), 20.0f);
}

struct MappedView {
    OpenGLTransform mvp;
    WidgetToImageOpenGLTransform toImage;
    Viewrect rect;
    MappedView(QSize image, QSize widget, double percent, QPoint pos) {
        for (OpenGLTransform* t : {&mvp, static_cast<OpenGLTransform*>(&toImage)}) {
            t->setVerticalMirror(true);
            t->setImageSize(image);
            t->setWidgetSize(widget);
        }
        rect.setBorder(mvp.getBorderRect());
        rect.setImageSize(image);
        // The percentage is worked out from the border and image size set above; the resulting
        // scale then goes to both transforms, which must agree.
        rect.setZoomPercent(percent);
        for (OpenGLTransform* t : {&mvp, static_cast<OpenGLTransform*>(&toImage)}) {
            t->setScale(rect.scale());
            t->setVirtualPos(pos);
        }
    }
    QPointF image(QPointF widget) { return toImage.getMatrix().map(widget); }
    // Device coordinates to the widget pixel they fall on.
    QPointF widget(QPointF model, QSize w) {
        const QPointF ndc = mvp.getMatrix().map(model);
        // Device coordinates run from -1 to 1 with y upward, widget pixels downward from the top:
        // (-1, 1) becomes (0, 0).
        return {(ndc.x() + 1.0) * 0.5 * w.width(), (1.0 - ndc.y()) * 0.5 * w.height()};
    }
};

// Half a pixel is added before the zoom is taken out: (widget - pos + 0.5) / zoom. At 200 percent,
// x = 10 gives 10.5 / 2 = 5.25; at 100 percent, -90 with position -100 gives 10.5.
TEST(Transforms, WidgetPixelsToImagePixels) {
    const struct {
        QSize image;
        double percent;
        QPoint pos;
        QPointF widget;
        QPointF expected;
    } cases[] = {
        {{640, 480}, 100.0, {-100, -50}, {-100, -50}, {0.5, 0.5}},
        {{640, 480}, 100.0, {-100, -50}, {-90, -30}, {10.5, 20.5}},
        {{640, 480}, 200.0, {0, 0}, {10, 20}, {5.25, 10.25}},
        {{100, 400}, 100.0, {5, 5}, {5, 5}, {0.5, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget.x());
        MappedView v(c.image, QSize(800, 600), c.percent, c.pos);
        const QPointF p = v.image(c.widget);
        EXPECT_NEAR(p.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(p.y(), c.expected.y(), 1e-3);
    }
}

TEST(Transforms, ModelCornersLandOnTheVirtualRectangle) {
    // Model (-1, -1) carries texture row 0; the vertical mirror puts it at the top left,
    // on the virtual position, and the opposite corner one virtual size further.
    const QSize widget(800, 600);
    MappedView v(QSize(400, 200), widget, 100.0, QPoint(30, 40));
    const QPointF first = v.widget(QPointF(-1.0, -1.0), widget);
    const QPointF last = v.widget(QPointF(1.0, 1.0), widget);
    EXPECT_NEAR(first.x(), 30.0, 1e-3);
    EXPECT_NEAR(first.y(), 40.0, 1e-3);
    EXPECT_NEAR(last.x(), 430.0, 1e-3);
    EXPECT_NEAR(last.y(), 240.0, 1e-3);
}

TEST(Transforms, BorderRectFollowsTheAspect) {
    OpenGLTransform t;
    t.setImageSize(QSize(100, 400));
    // The width is 2 * 100 / 400 = 0.5, centred, so x starts at -0.25.
    EXPECT_EQ(t.getBorderRect(), QRectF(-0.25, -1.0, 0.5, 2.0));
    t.setVerticalMirror(true);
    EXPECT_EQ(t.getBorderRect(), QRectF(-0.25, -1.0, 0.5, 2.0));
    t.setImageSize(QSize(0, 0));
    // An empty size has no aspect to follow and gives the full square.
    EXPECT_EQ(t.getBorderRect(), QRectF(-1.0, -1.0, 2.0, 2.0));
}

}  // namespace
