/*
 * Holds the PC address and the camera address as process-wide texts, both starting at the default.
 * The setters pass through Assign, which stores either a valid address or the default, and the
 * prefixes are worked out from the PC address on each call.
 */
#include "sysipconfig.h"

#include "langlog.h"
#include "logunit.h"
#include "quorvinini.h"
#include "utils.h"

#include <QDebug>

namespace {

QString &SysIPVar()
{
    static QString ip = QString::fromLatin1(kDefaultSysIP);
    return ip;
}

QString &SysCamIPVar()
{
    static QString ip = QString::fromLatin1(kDefaultSysIP);
    return ip;
}

bool Assign(QString &target, const QString &ip, const char *what, QString *message)
{
    if (ParseIPv4(ip)) {
        target = ip;
        if (message)
            message->clear();
        return true;
    }
    target = QString::fromLatin1(kDefaultSysIP);
    const QString text =
        QStringLiteral("%1 \"%2\" is not an IPv4 address; %3 is used").arg(QLatin1String(what), ip, target);
    qCWarning(lcLang).noquote() << text;
    WriteLog(text);
    if (message)
        *message = text;
    return false;
}

QString Prefix(int octets)
{
    auto addr = ParseIPv4(SysIP());
    if (!addr)
        addr = ParseIPv4(QString::fromLatin1(kDefaultSysIP));
    QStringList parts;
    for (int i = 0; i < octets; ++i)
        parts.append(QString::number((*addr >> (24 - 8 * i)) & 0xFF));
    return parts.join(u'.');
}

}  // namespace

const QString &SysIP()
{
    return SysIPVar();
}

const QString &SysCamIP()
{
    return SysCamIPVar();
}

bool SetSysIP(const QString &ip, QString *message)
{
    return Assign(SysIPVar(), ip, "IP", message);
}

bool SetSysCamIP(const QString &ip, QString *message)
{
    return Assign(SysCamIPVar(), ip, "Camera IP", message);
}

bool LoadSysIPSetting(const TNameValueFile &ini, QString *message)
{
    // A missing line reads as empty text, which Assign refuses, so the result is false.
    return SetSysIP(ini.ReadString(QStringLiteral("IP")), message);
}

QString GetSysIPPrefix2()
{
    return Prefix(2);
}

QString GetSysIPPrefix3()
{
    return Prefix(3);
}
