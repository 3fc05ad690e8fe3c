/*
 * Turns a short-message text into the fixed block of bytes sent to the indoor monitors.
 * MsgEncodingFor picks the rules for a language; EncodeMsgContent splits the text, runs each line
 * through EncodeMsgLine and evens it out with PadMsgLine. Characters go through iconv one at a
 * time, so one the page lacks costs only itself. The character tables live in one shared instance,
 * and while it is empty the swap changes nothing.
 */
#include "wardrunmsgcodec.h"

#include "apppaths.h"
#include "wardrunlog.h"

#include <QFile>
#include <QRegularExpression>

#include <iconv.h>

#include <cerrno>

TMsgTables &MsgConvertTables()
{
    static TMsgTables tables;
    return tables;
}

// The file names are appended to folder as it stands, so folder must end in a separator.
void LoadConvertTables(const QString &folder)
{
    const QString dir = folder.isEmpty() ? AppPath() : folder;
    auto read = [&](const char *name) {
        QFile f(dir + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : ByteString();
    };
    TMsgTables &t = MsgConvertTables();
    t.From = read("GBKF.txt");
    t.To = read("GBKJ.txt");
    if (t.To.size() < t.From.size())
        t.From.truncate(t.To.size());
}

TMsgEncoding MsgEncodingFor(const QString &languageCode, bool big5)
{
    const QString code = languageCode.toUpper();
    const ByteString gbPad("\xA1\xA1", 2), big5Pad("\xA1\x40", 2), blanks("  ", 2);
    if (code == QLatin1String("CHS"))
        return {"GBK", true, false, true, gbPad, true};
    if (code == QLatin1String("CHT"))
        return big5 ? TMsgEncoding{"CP950", true, false, false, big5Pad, true}
                    : TMsgEncoding{"CP950", true, true, true, big5Pad, true};
    if (code == QLatin1String("TRK"))
        return {"ISO-8859-9", false, false, false, blanks, false};
    return {"ISO-8859-1", false, false, false, blanks, false};
}

// 'A' (0x41) plus 0xFEE0 gives U+FF21. The blank is mapped apart because the same shift would put
// it on U+FF00, not on the wide blank.
QString ToFullWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == 0x20)
            c = QChar(0x3000);
        else if (u > 0x20 && u <= 0x7E)
            c = QChar(char16_t(u + 0xFEE0));
    }
    return out;
}

// Pairs are taken at offsets 0, 2, 4, so the text must hold two-byte characters throughout. The
// scan goes on after a hit: a replaced pair is compared with the later entries too, which makes
// the order of the tables matter.
ByteString SwapCodePairs(const ByteString &text, const TMsgTables &tables)
{
    ByteString out = text;
    const qsizetype pairs = std::min(tables.From.size(), tables.To.size()) / 2;
    for (qsizetype i = 0; i + 1 < out.size(); i += 2)
        for (qsizetype k = 0; k < pairs; ++k)
            if (out[i] == tables.From[2 * k] && out[i + 1] == tables.From[2 * k + 1]) {
                out[i] = tables.To[2 * k];
                out[i + 1] = tables.To[2 * k + 1];
            }
    return out;
}

namespace {

// One iconv conversion of a whole buffer; false when a character has no
// form in the target page.
bool Convert(const char *to, const char *from, const ByteString &in, ByteString &out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        qCWarning(lcWardrun) << "no conversion from" << from << "to" << to;
        return false;
    }
    out.resize(in.size() * 4 + 8);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    // The second call has no input; it flushes any shift state iconv still holds.
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) &&
                    iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1);
    iconv_close(cd);
    out.resize(out.size() - qsizetype(dstLeft));
    return ok;
}

ByteString Utf8Of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toUtf8();
}

// One character in a page, or that page's question mark.
ByteString EncodeChar(char32_t c, const char *page, bool doubleByte)
{
    ByteString out;
    // A one-byte result in a double-byte page is refused too, since it would shift every pair
    // behind it.
    if (Convert(page, "UTF-8", Utf8Of(c), out) && !out.isEmpty() && (!doubleByte || out.size() == 2))
        return out;
    if (doubleByte && Convert(page, "UTF-8", Utf8Of(U'\uFF1F'), out) && out.size() == 2)
        return out;
    return ByteString("?");
}

}  // namespace

ByteString EncodeMsgLine(const QString &line, const TMsgEncoding &enc, const TMsgTables &tables)
{
    const QString text = enc.FullWidth ? ToFullWidth(line) : line;
    ByteString bytes;
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF yields one question mark, not
    // two.
    for (char32_t c : text.toUcs4()) {
        ByteString one = EncodeChar(c, enc.CodePage, enc.DoubleByte);
        if (enc.Big5ToGbk) {
            ByteString gbk;
            one = Convert("GBK", enc.CodePage, one, gbk) && gbk.size() == 2
                      ? gbk
                      : EncodeChar(U'\uFF1F', "GBK", true);
        }
        bytes += one;
    }
    return enc.Swap ? SwapCodePairs(bytes, tables) : bytes;
}

ByteString PadMsgLine(const ByteString &bytes, const TMsgEncoding &enc)
{
    // Three two-byte characters make 6 bytes, grow to 34 and are cut to 28; of fifteen, the last
    // is lost.
    ByteString out = bytes;
    for (int i = 0; i < MsgLineBytes / 2; ++i)
        out += enc.Pad;
    return out.left(MsgLineBytes);
}

QStringList MsgContentLines(const QString &content)
{
    // CRLF is tried first, otherwise it would count as two breaks with an empty line between.
    return content.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

ByteString EncodeMsgContent(const QString &content, const TMsgEncoding &enc, const TMsgTables &tables)
{
    const QStringList lines = MsgContentLines(content);
    ByteString out;
    // Lines past the fourth are dropped, and absent ones become pure padding.
    for (int i = 0; i < MsgLines; ++i)
        out += PadMsgLine(i < lines.size() ? EncodeMsgLine(lines[i], enc, tables) : ByteString(), enc);
    return out;
}
