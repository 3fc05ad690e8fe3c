/*
 * Paints the tree, state and device pictures in code. Each public function makes a TCanvas, draws
 * in fixed 32-unit coordinates through its painter, and hands back the image from Done. The shared
 * helpers draw the recurring parts, such as panels, screens and lamps, and leave the pen and brush
 * as they last set them, so code after a helper call has to set its own. Later shapes cover
 * earlier ones, which makes the drawing order part of the picture.
 */
#include "treeicons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Drawing happens on a 32-unit grid scaled to the size asked for.
class TCanvas {
public:
    // The painter starts out idle and is attached with begin after the image has been filled.
    explicit TCanvas(int size) : Image(size, size, QImage::Format_ARGB32_Premultiplied), P()
    {
        // A new QImage holds uninitialised pixels; without this the unpainted parts would show
        // garbage instead of being transparent.
        Image.fill(Qt::transparent);
        P.begin(&Image);
        P.setRenderHint(QPainter::Antialiasing);
        // Dividing by 32.0 keeps the fraction: a 16-pixel image gets a scale of 0.5, where integer
        // division would give 0.
        P.scale(size / 32.0, size / 32.0);
    }
    // Ends painting before the image is copied out, so nothing may be drawn through P after this
    // call.
    QImage Done()
    {
        P.end();
        return Image;
    }
    // Declared before P on purpose: members are destroyed in reverse order, so the painter goes
    // before the image it paints on.
    QImage Image;
    QPainter P;
};

// A vertical gradient from a lighter to a darker tone of the base colour. The limits are canvas
// coordinates, not relative to the shape, so callers pass the shape's own top and bottom to get
// the full range.
QBrush Shade(const QColor &base, double top = 0, double bottom = 32)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, base.lighter(135));
    g.setColorAt(1, base.darker(115));
    return g;
}

const QColor kSteel(0x5b, 0x6b, 0x7d);
const QColor kPanel(0x8a, 0x96, 0xa3);
const QColor kScreen(0x3d, 0x8f, 0xd1);
const QColor kDark(0x2b, 0x33, 0x3d);

// Offsets are fixed distances from the edges of r; just the key width follows the width of the
// panel.
void DoorPanel(QPainter &p, const QRectF &r, bool keypad)
{
    p.setPen(QPen(kDark, 1));
    p.setBrush(Shade(kPanel, r.top(), r.bottom()));
    p.drawRoundedRect(r, 2.5, 2.5);
    // Camera lens and speaker slots at the top.
    p.setBrush(kDark);
    p.drawEllipse(QPointF(r.center().x(), r.top() + 4), 1.8, 1.8);
    p.setPen(QPen(kDark, 1, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(r.left() + 3, r.top() + 8 + 2 * i), QPointF(r.right() - 3, r.top() + 8 + 2 * i));
    // Keys and button are drawn without an outline, which would swamp shapes this small.
    p.setPen(Qt::NoPen);
    if (keypad) {
        p.setBrush(QColor(0xe8, 0xec, 0xf0));
        // Three columns share the width left by a 3-unit margin on both sides. A panel 14 wide
        // gives 8 / 3, about 2.67 per column, and the key takes 1.67 of it.
        const double w = (r.width() - 6) / 3;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRoundedRect(QRectF(r.left() + 3 + col * w + 0.5, r.top() + 15 + row * 3.6, w - 1, 2.6),
                                  0.6, 0.6);
    } else {
        p.setBrush(QColor(0x2e, 0xb8, 0x5c));
        p.drawEllipse(QPointF(r.center().x(), r.bottom() - 6), 2.6, 2.6);
    }
}

// The screen takes 62% of the width, and the three dots use the strip to its right.
void Monitor(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kDark, 1));
    p.setBrush(Shade(QColor(0xdd, 0xe2, 0xe8), r.top(), r.bottom()));
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(Shade(kScreen, r.top(), r.bottom()));
    p.drawRect(QRectF(r.left() + 3, r.top() + 3, r.width() * 0.62, r.height() - 6));
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    // The middle of that strip: for a left edge of 3 and a width of 26 the screen ends at 22.12,
    // the right edge is 29, and the dots sit at 25.56.
    const double x = r.left() + 3 + r.width() * 0.62 + (r.right() - (r.left() + 3 + r.width() * 0.62)) / 2;
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(x, r.top() + 5 + i * 4), 1.1, 1.1);
}

void Box(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(QPen(kDark, 1));
    p.setBrush(Shade(c, r.top(), r.bottom()));
    p.drawRoundedRect(r, 2, 2);
}

// x and y are the centre of the first lamp, which is green; the others follow in amber, 3.2 units
// apart. The pen is left switched off.
void Leds(QPainter &p, double x, double y, int n)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        p.setBrush(i == 0 ? QColor(0x3c, 0xd0, 0x6a) : QColor(0xf0, 0xb4, 0x30));
        p.drawEllipse(QPointF(x + i * 3.2, y), 1.1, 1.1);
    }
}

}  // namespace

// There is no default case, so a value without a case of its own comes back as a fully transparent
// image.
QImage DrawTreeImage(TTreeImage image, int size)
{
    TCanvas c(size);
    QPainter &p = c.P;
    switch (image) {
    case TTreeImage::Root: {
        // A block of flats.
        p.setPen(QPen(kDark, 1));
        p.setBrush(Shade(QColor(0xc9, 0x8a, 0x4b), 4, 30));
        p.drawRect(QRectF(5, 6, 14, 24));
        p.setBrush(Shade(QColor(0xa8, 0x73, 0x42), 12, 30));
        p.drawRect(QRectF(19, 12, 9, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xe9, 0x9a));
        // The windows start at x 7, 11 and 15 and end at 17.2, inside the wall that spans 5 to 19.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(7 + col * 4, 8.5 + row * 4, 2.2, 2.4));
        for (int row = 0; row < 3; ++row)
            p.drawRect(QRectF(22, 14.5 + row * 4, 3, 2.4));
        break;
    }
    case TTreeImage::DSGroup:
        DoorPanel(p, QRectF(4, 4, 12, 24), false);
        DoorPanel(p, QRectF(16, 6, 12, 24), false);
        break;
    case TTreeImage::CDSGroup:
        DoorPanel(p, QRectF(4, 4, 12, 24), true);
        DoorPanel(p, QRectF(16, 6, 12, 24), true);
        break;
    case TTreeImage::IMGroup:
        Monitor(p, QRectF(2, 4, 20, 14));
        // Overlaps the first monitor, so it must be drawn second to appear in front.
        Monitor(p, QRectF(10, 14, 20, 14));
        break;
    case TTreeImage::OtherGroup:
        Box(p, QRectF(4, 8, 24, 18), QColor(0x9a, 0x7d, 0xc4));
        Leds(p, 8, 12, 3);
        break;
    }
    return c.Done();
}

// Takes a plain number; anything outside 0 to 4, negative values included, gives the blank image.
QImage DrawStateImage(int state, int size)
{
    TCanvas c(size);
    QPainter &p = c.P;
    const QPointF mid(16, 16);
    const double r = 8.5;
    QPen mark(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Leaves its outline pen set, which is why the cases set the mark pen again after calling it.
    auto disc = [&](const QColor &col) {
        p.setPen(QPen(col.darker(140), 1));
        p.setBrush(Shade(col, 16 - r, 16 + r));
        p.drawEllipse(mid, r, r);
    };
    switch (state) {
    case 0:  // not tested: an empty grey ring
        p.setPen(QPen(QColor(0x9a, 0xa1, 0xa9), 2.4));
        p.setBrush(QColor(0xf1, 0xf3, 0xf5));
        // The radius is one unit smaller to make up for the thicker pen: 7.5 plus half of 2.4
        // reaches 8.7, close to the 9 of the coloured discs.
        p.drawEllipse(mid, r - 1, r - 1);
        break;
    case 1:  // online: a tick
        disc(QColor(0x2e, 0xa8, 0x4f));
        p.setPen(mark);
        p.drawPolyline(QPolygonF{QPointF(11.5, 16.5), QPointF(15, 20), QPointF(20.8, 12.2)});
        break;
    case 2:  // offline: a cross
        disc(QColor(0xd2, 0x3b, 0x33));
        p.setPen(mark);
        p.drawLine(QPointF(12.6, 12.6), QPointF(19.4, 19.4));
        p.drawLine(QPointF(19.4, 12.6), QPointF(12.6, 19.4));
        break;
    case 3:  // the network answers, the device does not: a bar
        disc(QColor(0xe8, 0x9b, 0x1c));
        p.setPen(mark);
        p.drawLine(QPointF(11.5, 16), QPointF(20.5, 16));
        break;
    case 4: {  // another model: a warning triangle
        QPainterPath tri;
        tri.moveTo(16, 6.5);
        tri.lineTo(25.5, 24.5);
        tri.lineTo(6.5, 24.5);
        tri.closeSubpath();
        p.setPen(QPen(QColor(0x8a, 0x4b, 0x00), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Shade(QColor(0xf5, 0xb0, 0x2e), 6, 25));
        p.drawPath(tri);
        p.setPen(QPen(kDark, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 12), QPointF(16, 18));
        // With a round cap a single point comes out as a dot as wide as the pen, here 2.4 units.
        p.drawPoint(QPointF(16, 21.6));
        break;
    }
    default:  // 5: blank
        break;
    }
    return c.Done();
}

QImage DrawDeviceIcon(TDeviceIconKind kind, int size)
{
    TCanvas c(size);
    QPainter &p = c.P;
    switch (kind) {
    case TDeviceIconKind::IPController:
    case TDeviceIconKind::CDSController: {
        // A controller box with its network ports, and a door panel beside it.
        Box(p, QRectF(3, 9, 18, 16), kSteel);
        Leds(p, 6.5, 13, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(5.5 + i * 5, 18, 3.6, 3.6));
        // The two controllers differ just in the keypad on this panel.
        DoorPanel(p, QRectF(20, 5, 10, 22), kind == TDeviceIconKind::CDSController);
        break;
    }
    case TDeviceIconKind::GuardUnit: {
        // A desk unit with a handset.
        Box(p, QRectF(3, 14, 26, 13), QColor(0x4f, 0x7f, 0x5a));
        p.setPen(QPen(kDark, 1));
        p.setBrush(Shade(kDark, 6, 14));
        QPainterPath h;
        h.moveTo(4, 11);
        // The upper curve runs left to right, and the flatter one below runs back, so the closed
        // path is a solid arch.
        h.cubicTo(4, 5, 28, 5, 28, 11);
        h.lineTo(24, 13);
        h.cubicTo(22, 9.5, 10, 9.5, 8, 13);
        h.closeSubpath();
        p.drawPath(h);
        p.setBrush(Shade(kScreen, 16, 24));
        p.drawRect(QRectF(6, 17, 10, 7));
        Leds(p, 20, 20, 2);
        break;
    }
    case TDeviceIconKind::PCConsole:
        p.setPen(QPen(kDark, 1));
        p.setBrush(Shade(QColor(0x3a, 0x44, 0x4f), 4, 24));
        p.drawRoundedRect(QRectF(3, 4, 26, 19), 2, 2);
        p.setBrush(Shade(kScreen, 6, 21));
        p.drawRect(QRectF(5.5, 6.5, 21, 14));
        p.setBrush(kSteel);
        p.drawRect(QRectF(13, 23, 6, 3));
        p.drawRoundedRect(QRectF(8, 26, 16, 3), 1, 1);
        break;
    case TDeviceIconKind::Camera:
        p.setPen(QPen(kDark, 1));
        p.setBrush(Shade(QColor(0xe6, 0xe9, 0xed), 8, 22));
        p.drawRoundedRect(QRectF(4, 9, 19, 12), 3, 3);
        p.setBrush(Shade(kDark, 10, 20));
        p.drawEllipse(QPointF(23.5, 15), 4.5, 4.5);
        p.setBrush(kScreen);
        p.drawEllipse(QPointF(23.5, 15), 2, 2);
        p.setBrush(kSteel);
        p.drawRect(QRectF(11, 21, 3, 5));
        p.drawRoundedRect(QRectF(6, 26, 13, 2.5), 1, 1);
        break;
    case TDeviceIconKind::DoorStation:
        DoorPanel(p, QRectF(9, 2, 14, 28), false);
        break;
    case TDeviceIconKind::CommonDoorStation:
        DoorPanel(p, QRectF(9, 2, 14, 28), true);
        break;
    case TDeviceIconKind::IndoorMonitor:
        Monitor(p, QRectF(3, 7, 26, 18));
        break;
    case TDeviceIconKind::OtherDevice:
        Box(p, QRectF(5, 7, 22, 18), QColor(0x9a, 0x7d, 0xc4));
        Leds(p, 9, 11, 3);
        // Leds switched the pen off; without a new one the line would not show.
        p.setPen(QPen(kDark, 1));
        p.drawLine(QPointF(9, 19), QPointF(23, 19));
        break;
    }
    return c.Done();
}
