/*
 * Turns a controller's online state into operator texts and small status pictures. The state comes
 * from TDWCmdSender::GetOnline2, where 1 means online. DeviceOfflineText makes that probe and
 * answers with an empty string for state 1, and CheckDeviceOnline turns a non-empty answer into an
 * error box that aborts the caller's action.
 */
#include "dwdevicecheck.h"

#include "access_strings.h"
#include "appmessage.h"
#include "dwcmdsender.h"

#include <QPainter>
#include <QPainterPath>

QString DeviceIPName(const QString &name, const QString &ip)
{
    // Both values go into one arg call, so a device name that itself contains "%2" is not taken
    // for a place marker.
    return QStringLiteral("%1 (%2)").arg(name, ip);
}

QString OnlineStateReason(int state)
{
    switch (state) {
    case 2:
        return APP_DW_Tip_NoProbeAnswer;
    case 3:
        return APP_DW_Tip_NoControllerAnswer;
    default:
        return {};
    }
}

QString DeviceMessage(const QString &message, const QString &name, const QString &ip)
{
    return message + QLatin1Char('\n') + DeviceIPName(name, ip);
}

void DeviceErrorAndAbort(const QString &message, const QString &name, const QString &ip)
{
    ShowErrorAndAbort(DeviceMessage(message, name, ip));
}

QString DeviceOfflineText(TDWCmdSender &sender, const QString &name, const QString &ip,
                          const QByteArray &devAddr)
{
    // This contacts the controller at call time; the state stored in the database plays no part.
    const int state = sender.GetOnline2(ip, devAddr);
    if (state == 1)
        return {};
    return APP_DW_Error_DeviceNotOnline + QLatin1Char('\n') + DeviceIPName(name, ip) + QStringLiteral(": ") +
           OnlineStateReason(state);
}

void CheckDeviceOnline(TDWCmdSender &sender, const QString &name, const QString &ip,
                       const QByteArray &devAddr)
{
    const QString why = DeviceOfflineText(sender, name, ip, devAddr);
    if (!why.isEmpty())
        ShowErrorAndAbort(why);
}

namespace {
// A round lamp with a mark: the four states differ in colour and mark, so
// they read apart without colour as well.
QPixmap OnlineLamp(const QColor &fill, int mark)
{
    // The circle runs from 1.5 to 14.5 and its 1-wide outline adds 0.5 on each side, so the lamp
    // covers 1 to 15 and stays inside the 16-pixel picture.
    constexpr int kSize = 16;
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(5.5, 5.5), 9);
    g.setColorAt(0, fill.lighter(160));
    g.setColorAt(1, fill);
    p.setBrush(g);
    p.setPen(QPen(fill.darker(170), 1));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (mark) {
    case 1: {  // tick
        QPainterPath tick;
        tick.moveTo(4.5, 8.5);
        tick.lineTo(7, 11);
        tick.lineTo(11.5, 5.5);
        p.drawPath(tick);
        break;
    }
    case 2:  // cross
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
    case 3:  // exclamation mark
        p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
        // A single point drawn with the 2-wide round-capped pen comes out as the dot of the mark.
        p.drawPoint(QPointF(8, 11.5));
        break;
    default:  // not tested: a dash
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
        break;
    }
    return pm;
}
}  // namespace

const QList<QPixmap> &DWOnlinePictures()
{
    // Built on the first call, which has to come after the GUI application object exists, because
    // QPixmap needs it. The list order is the state number.
    static const QList<QPixmap> pictures{
        OnlineLamp(QColor(0x9a, 0x9a, 0x9a), 0), OnlineLamp(QColor(0x2e, 0xa0, 0x43), 1),
        OnlineLamp(QColor(0xd0, 0x36, 0x2f), 2), OnlineLamp(QColor(0xe0, 0x9a, 0x1a), 3)};
    return pictures;
}
