/*
 * Grants an automatic login only when two halves match: a random token in a private file and a
 * keyed hash of the account number in the suite settings. Writing makes the token, stores the file
 * first and the hash second; checking reads the file back, computes the hash again and compares.
 * Both refuse an empty account number and need the sodium library ready. The command-line helpers
 * only carry the account number as hex and prove nothing by themselves.
 */
#include "autologin.h"

#include "apppaths.h"
#include "myapplication.h"
#include "privatefile.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kTokenBytes = 32;
const QString kVerifierKey = QStringLiteral("AutoLogin/Verifier");

bool SodiumReady()
{
    // sodium_init() gives 0 the first time and 1 when the library was already initialised, so both
    // count as ready; the static keeps the first answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Keyed hash of the account number under the token: binds the two.
QByteArray Verifier(const QByteArray &token, const QString &userNo)
{
    const QByteArray msg = userNo.toUtf8();
    QByteArray out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()),
                       reinterpret_cast<const unsigned char *>(msg.constData()), size_t(msg.size()),
                       reinterpret_cast<const unsigned char *>(token.constData()), size_t(token.size()));
    return out;
}

bool SameBytes(const QByteArray &a, const QByteArray &b)
{
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// The token of the file when the file is ours and private; empty otherwise.
QByteArray ReadToken()
{
    const QByteArray path = QFile::encodeName(AutoLoginCredentialPath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray hex;
    // The checks run on the open descriptor, so they describe the very file that is read. Any
    // group or other permission bit fails: 0600 passes, 0640 does not.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
        st.st_size <= 4096) {
        hex.resize(qsizetype(st.st_size));
        if (::read(fd, hex.data(), size_t(hex.size())) != hex.size())
            hex.clear();
    }
    ::close(fd);
    const auto token = HexToBytes(hex.trimmed());
    if (!token || token->size() < kTokenBytes)
        return {};
    return *token;
}
}  // namespace

std::optional<QString> ParseAutoLoginArguments(const QStringList &arguments)
{
    if (arguments.size() < 2 || arguments.at(0).compare(QLatin1String("-A"), Qt::CaseInsensitive) != 0 ||
        !arguments.at(1).startsWith(QLatin1String("-U"), Qt::CaseInsensitive))
        return std::nullopt;
    // For example "-U3132" leaves "3132", which decodes to account "12".
    const QByteArray hex = arguments.at(1).mid(2).toLatin1();
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return std::nullopt;
    const auto bytes = HexToBytes(hex);
    if (!bytes)
        return std::nullopt;
    return QString::fromLatin1(*bytes);
}

QStringList AutoLoginArguments(const QString &userNo)
{
    return {QStringLiteral("-A"), QStringLiteral("-U") + QString::fromLatin1(BytesToHex(userNo.toLatin1()))};
}

QString AutoLoginCredentialPath()
{
    return UserConfigDir() + QStringLiteral("autologin.key");
}

bool WriteAutoLoginCredential(const QString &userNo)
{
    if (!SodiumReady() || userNo.isEmpty())
        return false;
    // The old pair goes first, so a failure further down leaves no credential at all.
    RemoveAutoLoginCredential();
    QByteArray token(kTokenBytes, '\0');
    randombytes_buf(token.data(), size_t(token.size()));
    const bool ok = MakePrivateFolder(QFileInfo(AutoLoginCredentialPath()).absolutePath()) &&
                    WritePrivateFile(AutoLoginCredentialPath(), BytesToHex(token) + '\n');
    // The hash is stored only once the file is written, so the settings never name a token that
    // was not saved.
    if (ok)
        OpenSuiteSettings()->setValue(kVerifierKey, QString::fromLatin1(BytesToHex(Verifier(token, userNo))));
    sodium_memzero(token.data(), size_t(token.size()));
    return ok;
}

void RemoveAutoLoginCredential()
{
    OpenSuiteSettings()->remove(kVerifierKey);
    QFile::remove(AutoLoginCredentialPath());
}

bool CheckAutoLoginCredential(const QString &userNo)
{
    if (!SodiumReady() || userNo.isEmpty())
        return false;
    QByteArray token = ReadToken();
    if (token.isEmpty())
        return false;
    const auto stored = HexToBytes(OpenSuiteSettings()->value(kVerifierKey).toString().toLatin1());
    const bool ok = stored && SameBytes(Verifier(token, userNo), *stored);
    sodium_memzero(token.data(), size_t(token.size()));
    return ok;
}
