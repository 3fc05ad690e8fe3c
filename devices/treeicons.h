#pragma once
// The pictures of the device tree, drawn here (no picture files): the five
// fixed node images (project, door-station group, common-door-station
// group, indoor-monitor group, other devices), the online-state badges
// (0 unchecked, 1 online, 2 offline, 3 network online, 4 invalid model,
// 5 blank for group nodes) and one picture per kind of device, which the
// device-icon seed stores in DM_DeviceIcon. Only QPainter paths: nothing
// depends on fonts.

#include <QImage>

enum class TTreeImage { Root, DSGroup, CDSGroup, IMGroup, OtherGroup };
enum class TDeviceIconKind {
    IPController,
    CDSController,
    GuardUnit,
    PCConsole,
    Camera,
    DoorStation,
    CommonDoorStation,
    IndoorMonitor,
    OtherDevice
};

constexpr int kTreeImageSize = 32;
constexpr int kStateImageCount = 6;

QImage DrawTreeImage(TTreeImage image, int size = kTreeImageSize);
QImage DrawStateImage(int state, int size = kTreeImageSize);
QImage DrawDeviceIcon(TDeviceIconKind kind, int size = kTreeImageSize);
