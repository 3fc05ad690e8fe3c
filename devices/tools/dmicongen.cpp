// Writes the device pictures of the device-icon seed (treeicons.cpp) as
// 32 x 32 PNG files into the folder given, one per kind of device, named
// as dmiconseed.cpp expects them. Run by the build.
#include "treeicons.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dmicongen FOLDER\n");
        return 2;
    }
    // Paths only, no fonts or screens: the offscreen platform will do.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral(".")))
        return 1;
    const struct {
        TDeviceIconKind Kind;
        const char *Name;
    } icons[] = {
        {TDeviceIconKind::IPController, "ipc"},      {TDeviceIconKind::CDSController, "cdsipc"},
        {TDeviceIconKind::GuardUnit, "guard"},       {TDeviceIconKind::PCConsole, "pc"},
        {TDeviceIconKind::Camera, "camera"},         {TDeviceIconKind::DoorStation, "ds"},
        {TDeviceIconKind::CommonDoorStation, "cds"}, {TDeviceIconKind::IndoorMonitor, "im"},
        {TDeviceIconKind::OtherDevice, "other"},
    };
    for (const auto &i : icons)
        if (!DrawDeviceIcon(i.Kind).save(dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(i.Name))),
                                         "PNG"))
            return 1;
    return 0;
}
