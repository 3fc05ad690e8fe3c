#pragma once
// Short-message text as the indoor monitors take it: fixed 28-byte lines in
// the code page of the console's language (GBK, Big5 or a Latin page), the
// Chinese forms in full-width characters and passed through the two
// character tables "GBKF.txt" / "GBKJ.txt", padded with the page's blank.

#include "utils.h"

#include <QString>

struct TMsgTables {
    ByteString From;  // codes replaced ...
    ByteString To;    // ... by the code at the same place here
};

// The tables held for the whole run (empty until LoadConvertTables).
TMsgTables &MsgConvertTables();
// Reads "GBKF.txt" and "GBKJ.txt" from folder (the program folder when
// empty); a missing file leaves its table empty, and the first table is cut
// to the second's length.
void LoadConvertTables(const QString &folder = QString());

constexpr int MsgLineBytes = 28;
constexpr int MsgLines = 4;

struct TMsgEncoding {
    const char *CodePage;  // iconv name
    bool FullWidth;        // ASCII to full-width forms first
    bool Big5ToGbk;        // the Big5 bytes re-encoded in GBK
    bool Swap;             // the character tables applied
    ByteString Pad;        // one pad pair
    bool DoubleByte;       // every character takes two bytes
    int MaxLineChars() const { return DoubleByte ? MsgLineBytes / 2 : MsgLineBytes; }
};
// By language code ("CHS", "CHT", "TRK", ...); big5 counts only for "CHT".
TMsgEncoding MsgEncodingFor(const QString &languageCode, bool big5);

// Characters U+0020..U+007E to their full-width forms (the blank to
// U+3000); every other character stays.
QString ToFullWidth(const QString &text);
// Pairs of bytes (a trailing odd byte stays) replaced through the tables.
ByteString SwapCodePairs(const ByteString &text, const TMsgTables &tables);
// One line in the encoding; a character the code page lacks becomes its
// question mark (the full-width one, two bytes, in a double-byte page, so
// the pairs stay aligned).
ByteString EncodeMsgLine(const QString &line, const TMsgEncoding &enc, const TMsgTables &tables);
// Fourteen pad pairs appended, then cut to 28 bytes.
ByteString PadMsgLine(const ByteString &bytes, const TMsgEncoding &enc);
// Lines 1 to 4 of the content, each encoded and padded: 112 bytes.
ByteString EncodeMsgContent(const QString &content, const TMsgEncoding &enc, const TMsgTables &tables);
// The content's lines as the window counts them.
QStringList MsgContentLines(const QString &content);
