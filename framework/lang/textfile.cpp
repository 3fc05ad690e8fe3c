/*
 * Reads text files up to a size limit and converts between their bytes and QString.
 * ReadTextFileBytes delivers the bytes or a reason for refusing them, DecodeTextBytes picks the
 * encoding by the leading mark or falls back to a code page, and EncodeTextBytes goes the other
 * way. Code pages pass through IconvConvert, which marks what it cannot convert and goes on.
 */
#include "textfile.h"

#include "framework_strings.h"
#include "langlog.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One conversion through iconv; onInvalid is appended for each input unit
// that cannot be converted (skipLen tells how many bytes it spans).
template <typename SkipLen>
QByteArray IconvConvert(const QByteArray &in, const char *to, const char *from, const QByteArray &onInvalid,
                        SkipLen skipLen, bool *ok, bool *invalid = nullptr)
{
    *ok = false;
    // An unknown charset name fails here. ok then stays false, and both callers fall back to
    // Latin-1.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    *ok = true;
    QByteArray out;
    out.reserve(in.size() * 2 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char buf[4096];
    while (srcLeft > 0) {
        char *dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // What was converted before an error is kept, so this comes before the look at r.
        out.append(buf, int(dst - buf));
        if (r != size_t(-1))
            break;
        // Only buf is full. iconv has already moved src and srcLeft, so the next round goes on
        // from there.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated at the end): mark it and go on.
        out.append(onInvalid);
        if (invalid)
            *invalid = true;
        // Skips at least one byte, or the loop would never end, and no more than is left.
        const size_t skip = std::min<size_t>(srcLeft, std::max<size_t>(1, skipLen(src, srcLeft)));
        src += skip;
        srcLeft -= skip;
        // Clears the shift state, so that the bytes after the bad spot are read afresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *dst = buf;
    size_t dstLeft = sizeof buf;
    // Lets a charset with shift states write its closing sequence.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, int(dst - buf));
    iconv_close(cd);
    return out;
}

size_t Utf8SeqLen(const char *p, size_t left)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    // The lead byte tells the length: E4 >> 4 is 14, so three bytes. A stray continuation byte
    // counts as one.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(n, left);
}

}  // namespace

QString NoRegularFileReason(const QString &fileName)
{
    // An empty reason is also given for a missing file; ReadTextFileBytes checks for that itself
    // beforehand.
    const QFileInfo info(fileName);
    if (!info.exists() || info.isFile())
        return {};
    return APP_Tip_NotARegularFile;
}

// bytes is filled only when the result is Read, and why is set only when it is Refused.
TTextFileRead ReadTextFileBytes(const QString &fileName, QByteArray &bytes, qint64 maxBytes, QString *why)
{
    bytes.clear();
    const QFileInfo info(fileName);
    if (!info.exists())
        return TTextFileRead::Missing;
    auto refuse = [&fileName, why](const QString &reason) {
        qCWarning(lcLang).noquote() << fileName << "not read:" << reason;
        if (why)
            *why = reason;
        return TTextFileRead::Refused;
    };
    if (const QString reason = NoRegularFileReason(fileName); !reason.isEmpty())
        return refuse(reason);
    if (info.size() > maxBytes)
        return refuse(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // The file may have grown since it was looked at.
    QByteArray read = file.read(maxBytes + 1);
    // One byte more than the limit was asked for, so getting it proves the file too long without
    // reading the rest.
    if (read.size() > maxBytes)
        return refuse(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    bytes = std::move(read);
    return TTextFileRead::Read;
}

QString AnsiToUnicode(const QByteArray &bytes, const QByteArray &charset, bool *invalid)
{
    bool ok = false;
    const QByteArray utf8 = IconvConvert(
        bytes, "UTF-8", charset.constData(), QByteArray("\xEF\xBF\xBD"),
        [](const char *, size_t) { return size_t(1); }, &ok, invalid);
    // Latin-1 has a character for each byte, so E9 still reads as é. invalid is left untouched.
    if (!ok)
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(utf8);
}

QByteArray UnicodeToAnsi(const QString &text, const QByteArray &charset)
{
    bool ok = false;
    const QByteArray out =
        IconvConvert(text.toUtf8(), charset.constData(), "UTF-8", QByteArray("?"), Utf8SeqLen, &ok);
    if (!ok)
        return text.toLatin1();
    return out;
}

TDecodedText DecodeTextBytes(const QByteArray &bytes, const QByteArray &ansiCharset)
{
    TDecodedText d;
    auto decode = [&d](QStringDecoder::Encoding encoding, const QByteArray &rest) {
        // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
        // next call.
        QStringDecoder dec(encoding, QStringDecoder::Flag::Stateless);
        d.Text = dec.decode(rest);
        d.Invalid = dec.hasError();
    };
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        d.Encoding = TTextEncoding::Utf8Bom;
        decode(QStringDecoder::Utf8, bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        d.Encoding = TTextEncoding::Utf16LE;
        decode(QStringDecoder::Utf16LE, bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        d.Encoding = TTextEncoding::Utf16BE;
        decode(QStringDecoder::Utf16BE, bytes.mid(2));
    } else {
        d.Encoding = TTextEncoding::Ansi;
        d.Text = AnsiToUnicode(bytes, ansiCharset, &d.Invalid);
    }
    return d;
}

QByteArray EncodeTextBytes(const QString &text, TTextEncoding encoding, const QByteArray &ansiCharset)
{
    switch (encoding) {
    case TTextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::Utf8:
        return text.toUtf8();
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
        const bool le = encoding == TTextEncoding::Utf16LE;
        QByteArray out(le ? "\xFF\xFE" : "\xFE\xFF", 2);
        out.reserve(2 + text.size() * 2);
        // Goes by 16-bit units, so a surrogate pair is written as two units in order.
        for (QChar ch : text) {
            const char16_t u = ch.unicode();
            const char lo = char(u & 0xFF), hi = char(u >> 8);
            out.append(le ? lo : hi);
            out.append(le ? hi : lo);
        }
        return out;
    }
    case TTextEncoding::Ansi:
        break;
    }
    return UnicodeToAnsi(text, ansiCharset);
}

QStringList SplitTextLines(const QString &text, QString *lineBreak)
{
    QStringList lines;
    QString firstBreak;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // A CRLF is one break. Without the step over its "\n", "a\r\nb" would gain an empty line.
        const bool crlf = c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n';
        if (firstBreak.isEmpty())
            firstBreak = crlf ? QStringLiteral("\r\n") : QString(c);
        if (crlf)
            ++i;
        start = i + 1;
    }
    // Text after the last break is a line of its own; after a final break nothing is left, so none
    // is added.
    if (start < n)
        lines.append(text.mid(start));
    if (lineBreak)
        *lineBreak = firstBreak.isEmpty() ? QStringLiteral("\r\n") : firstBreak;
    return lines;
}
