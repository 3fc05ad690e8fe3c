/*
 * Runs external tools and unpacks zip files in memory, so that a test can compare a document's
 * content as plain values. The zip readers share one path: ReadZip checks and unpacks the whole
 * archive, and the lookup by name, the joined text and the spreadsheet reader all rest on it.
 * Functions that return text or bytes report a failure as a message in angle brackets in place of
 * the content, so a failed comparison shows the reason.
 */
#include "tooloutput.h"

#include "requiretool.h"

#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>

#include <zlib.h>

QString RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // Only a program that does not start records a test failure here; one that fails later is told
    // by the returned text alone. MissingTool's explanation goes before Qt's own error string.
    if (!p.waitForStarted(60000)) {
        std::string why = MissingTool(program.toStdString());
        if (why.empty())
            why = program.toStdString() + " did not start: " + p.errorString().toStdString();
        ADD_FAILURE() << why;
        return QStringLiteral("<%1>").arg(QString::fromStdString(why));
    }
    // A run over 60 seconds, a crash and a nonzero exit code all end the same way, with what the
    // program wrote to standard error.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString &pdf)
{
    // The last "-" sends the text to standard output, which is what RunTool returns.
    return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

namespace {

// Reads the lowest byte first: 50 4b 05 06 gives 0x06054b50. The caller makes sure that at + bytes
// lies within b, and bytes is at most 4.
quint32 Le(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

bool Inflate(const QByteArray &in, qsizetype size, QByteArray &out)
{
    out.resize(size);
    z_stream z{};
    // Negative window bits mean raw deflate data without a zlib header, the form in which zip
    // stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // The buffer has exactly the size the directory names, so a stream that unpacks to more or to
    // less fails.
    return rc == Z_STREAM_END && z.total_out == uLong(size);
}

}  // namespace

QList<QPair<QString, QByteArray>> ReadZip(const QString &file, QString *error)
{
    QList<QPair<QString, QByteArray>> entries;
    // A failure drops the entries already read. An empty archive gives an empty list too, so only
    // the error text tells the two apart.
    auto fail = [&](const QString &why) {
        if (error)
            *error = file + QStringLiteral(": ") + why;
        return QList<QPair<QString, QByteArray>>{};
    };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    const QByteArray zip = f.readAll();
    // The end record: 22 bytes and a comment of at most 64 KiB.
    qsizetype end = -1;
    // Searches backwards, since the comment's length is unknown: without one, the first try at
    // size - 22 hits. A file under 22 bytes never enters the loop.
    for (qsizetype at = zip.size() - 22; at >= 0 && at >= zip.size() - 22 - 0xFFFF; --at)
        if (Le(zip, at, 4) == 0x06054b50) {
            end = at;
            break;
        }
    if (end < 0)
        return fail(QStringLiteral("no end of the central directory"));
    const quint32 count = Le(zip, end + 10, 2);
    qsizetype at = Le(zip, end + 16, 4);
    for (quint32 i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || Le(zip, at, 4) != 0x02014b50)
            return fail(QStringLiteral("a broken central directory"));
        const quint32 method = Le(zip, at + 10, 2), crc = Le(zip, at + 16, 4);
        // The sizes come from the central directory because a local header may hold zeros when the
        // archive was written as a stream.
        const qsizetype packed = Le(zip, at + 20, 4), size = Le(zip, at + 24, 4);
        const qsizetype nameLength = Le(zip, at + 28, 2), extra = Le(zip, at + 30, 2),
                        comment = Le(zip, at + 32, 2), local = Le(zip, at + 42, 4);
        const QString name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        at += 46 + nameLength + extra + comment;
        if (local + 30 > zip.size() || Le(zip, local, 4) != 0x04034b50)
            return fail(QStringLiteral("no local header for ") + name);
        // The local header has name and extra lengths of its own, and its extra field may differ
        // from the directory's, so the data's start is worked out from here.
        const qsizetype data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        if (data + packed > zip.size())
            return fail(QStringLiteral("a short entry ") + name);
        const QByteArray raw = zip.mid(data, packed);
        QByteArray content;
        if (method == 0)
            content = raw;
        else if (method != 8 || !Inflate(raw, size, content))
            return fail(QStringLiteral("cannot unpack ") + name);
        if (crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())) != crc)
            return fail(QStringLiteral("a wrong checksum of ") + name);
        entries.append({name, content});
    }
    return entries;
}

QByteArray ZipEntry(const QString &file, const QString &name)
{
    QString error;
    // The whole archive is read first, so a broken entry elsewhere also fails this lookup.
    for (const auto &[entry, content] : ReadZip(file, &error))
        if (entry == name)
            return content;
    return QStringLiteral("<%1>")
        .arg(error.isEmpty() ? file + QStringLiteral(" has no ") + name : error)
        .toUtf8();
}

QString ZipText(const QString &file)
{
    QString error;
    const auto entries = ReadZip(file, &error);
    if (!error.isEmpty())
        return QStringLiteral("<%1>").arg(error);
    QByteArray all;
    for (const auto &entry : entries)
        all += entry.second;
    return QString::fromUtf8(all);
}

TXlsxSheet ReadXlsx(const QString &file)
{
    QStringList shared;
    QXmlStreamReader ss(ZipEntry(file, QStringLiteral("xl/sharedStrings.xml")));
    // A missing entry arrives as the bracketed message, which is no valid XML: atEnd() turns true
    // at the parse error and the loop ends.
    while (!ss.atEnd())
        if (ss.readNext() == QXmlStreamReader::StartElement && ss.name() == QLatin1String("t"))
            shared << ss.readElementText();
    TXlsxSheet out;
    QXmlStreamReader x(ZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    // Kept across loop turns: the c element sets them, and the v inside it uses them. A cell
    // without a v gets no entry.
    QString ref, type;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("c")) {
            ref = x.attributes().value(QLatin1String("r")).toString();
            type = x.attributes().value(QLatin1String("t")).toString();
        } else if (x.name() == QLatin1String("v")) {
            const QString v = x.readElementText();
            // The value is an index into the shared strings: 2 picks the third text, and one past
            // the end gives an empty string.
            if (type == QLatin1String("s"))
                out[ref] = {shared.value(v.toInt()), false};
            else
                out[ref] = {v, type.isEmpty() || type == QLatin1String("n")};
        }
    }
    return out;
}
