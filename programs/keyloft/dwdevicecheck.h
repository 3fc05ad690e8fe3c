#pragma once
// What the device windows tell the operator about one controller: which one
// (its name with its address) and, when it does not answer, why.

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QString>

class TDWCmdSender;

// The controller as the operator knows it: "Gate (192.168.0.20)".
QString DeviceIPName(const QString &name, const QString &ip);
// Why a controller in this online state does not answer (empty for 0 and 1).
QString OnlineStateReason(int state);
// message, then on a line of its own the controller.
QString DeviceMessage(const QString &message, const QString &name, const QString &ip);
// The error box with DeviceMessage, then abort.
[[noreturn]] void DeviceErrorAndAbort(const QString &message, const QString &name, const QString &ip);
// Empty when the controller answers the online probe and the controller
// check; otherwise "This device is not online!" naming the controller and
// the reason.
QString DeviceOfflineText(TDWCmdSender &sender, const QString &name, const QString &ip,
                          const QByteArray &devAddr);
// The same as an error box and abort.
void CheckDeviceOnline(TDWCmdSender &sender, const QString &name, const QString &ip,
                       const QByteArray &devAddr);

// The pictures of the online states 0 (not tested), 1 (online), 2 (the
// address does not answer) and 3 (the address answers, the controller does
// not), by state.
const QList<QPixmap> &DWOnlinePictures();
