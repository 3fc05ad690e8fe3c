#pragma once
// The Qt side of the fuzz targets: the logging of the code under test would
// only slow the fuzzer down, so it goes nowhere.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

inline void SilenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

inline QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
