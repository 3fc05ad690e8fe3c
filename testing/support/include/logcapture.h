/*
 * Stands in as Qt's process-wide message handler and collects matching texts for a test to read,
 * count or clear. Qt takes a plain function there, so the static handler finds the living object
 * through a shared pointer.
 */
#pragma once
// The messages of one logging category while the object lives (one at a
// time); every message still goes on to the handler installed before.
#include <QMessageLogContext>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

class TLogCapture {
public:
    explicit TLogCapture(const char *category) : FCategory(category)
    {
        // Set before the handler goes in, so that the first message already finds its object.
        Instance() = this;
        FPrevious = qInstallMessageHandler(&TLogCapture::Handle);
    }
    ~TLogCapture()
    {
        qInstallMessageHandler(FPrevious);
        Instance() = nullptr;
    }
    TLogCapture(const TLogCapture &) = delete;
    TLogCapture &operator=(const TLogCapture &) = delete;

    QStringList Messages() const
    {
        QMutexLocker lock(&FLock);
        return FMessages;
    }
    // Messages that hold part.
    int Count(const QString &part) const { return int(Messages().filter(part).size()); }
    void Clear()
    {
        QMutexLocker lock(&FLock);
        FMessages.clear();
    }

private:
    static TLogCapture *&Instance()
    {
        static TLogCapture *instance = nullptr;
        return instance;
    }
    static void Handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        TLogCapture *self = Instance();
        if (!self)
            return;
        // The whole name must match: a capture of "net" passes over "net.udp".
        if (context.category && std::strcmp(context.category, self->FCategory) == 0) {
            // Messages may come from several threads. The lock ends with this block, so the
            // previous handler runs without it.
            QMutexLocker lock(&self->FLock);
            self->FMessages << message;
        }
        if (self->FPrevious)
            self->FPrevious(type, context, message);
    }

    // Only the pointer is kept, so the text must outlive the object, as a literal does.
    const char *FCategory;
    QtMessageHandler FPrevious = nullptr;
    mutable QMutex FLock;
    QStringList FMessages;
};
