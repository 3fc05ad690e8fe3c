#pragma once
// Text files of the program folder (language files, Quorvin.ini): the
// encoding is told by a byte-order mark (UTF-8, UTF-16 LE or BE); a file
// without one is in the ANSI code page of its language, converted through
// iconv. Lines end in CR LF, CR or LF.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Utf8 is UTF-8 without a mark (only "Quorvin.ini" reads it; a language
// file without a mark is always ANSI).
enum class TTextEncoding { Ansi, Utf8Bom, Utf8, Utf16LE, Utf16BE };

struct TDecodedText {
    QString Text;
    TTextEncoding Encoding = TTextEncoding::Ansi;
    bool Invalid = false;  // some bytes did not decode (they became U+FFFD)
};

// Bytes the charset cannot convert become U+FFFD (and set *invalid); an
// iconv charset that does not exist reads as Latin-1.
QString AnsiToUnicode(const QByteArray &bytes, const QByteArray &charset, bool *invalid = nullptr);
// Characters the charset cannot hold become '?'.
QByteArray UnicodeToAnsi(const QString &text, const QByteArray &charset);

TDecodedText DecodeTextBytes(const QByteArray &bytes, const QByteArray &ansiCharset);
// The bytes of a file in that encoding, with its byte-order mark.
QByteArray EncodeTextBytes(const QString &text, TTextEncoding encoding, const QByteArray &ansiCharset);

// Language files and "Quorvin.ini" hold some hundred kilobytes at most.
inline constexpr qint64 kMaxTextFileBytes = 4 * 1024 * 1024;

// Every file the programs read whole (settings, language, project, card
// and parameter files) is looked at before it is opened: a device such as
// /dev/zero never ends, and opening a pipe waits for a writer that may
// never come. The reason for the message when fileName exists and is no
// regular file (nor a link to one): "not a regular file"; empty for a
// regular file and for a name that does not exist, whose open says so.
QString NoRegularFileReason(const QString &fileName);

enum class TTextFileRead { Missing, Refused, Read };
// The bytes of such a file. Only a regular file (or a link to one) of at
// most maxBytes is read: anything else (a device such as /dev/zero, a pipe,
// a folder, an oversize file) is Refused, with a warning in the log, and
// bytes stay empty; so is a file that exists and cannot be opened. why,
// when given, receives the reason of a refusal.
TTextFileRead ReadTextFileBytes(const QString &fileName, QByteArray &bytes,
                                qint64 maxBytes = kMaxTextFileBytes, QString *why = nullptr);

// The lines of a text; a final line break does not start another line.
// lineBreak, when given, receives the first break found (CR LF when none).
QStringList SplitTextLines(const QString &text, QString *lineBreak = nullptr);
