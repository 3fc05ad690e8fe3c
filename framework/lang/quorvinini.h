#pragma once
// "Quorvin.ini" and files like it: Name=Value lines, kept as lines so that a
// write changes one line and leaves every other line where it was. A name
// is the text before the first '=' (blanks belong to it) and is matched
// without case; the first line of a name counts. Boolean values: only "1"
// is true.

#include "textfile.h"

#include <QString>
#include <QStringList>

class TNameValueFile {
public:
    // Reads the file (byte-order mark, else the ANSI charset given, else the
    // current language's). False when it does not exist or cannot be read;
    // the lines are then empty.
    bool Load(const QString &fileName, const QByteArray &ansiCharset = {});
    bool Loaded() const { return FLoaded; }
    QString FileName() const { return FFileName; }
    TTextEncoding Encoding() const { return FEncoding; }

    const QStringList &Lines() const { return FLines; }
    void SetLines(const QStringList &lines) { FLines = lines; }

    bool HasName(const QString &name) const;
    QString ReadString(const QString &name, const QString &def = {}) const;
    bool ReadBool(const QString &name, bool def = false) const;
    int ReadInteger(const QString &name, int def = 0) const;
    // Replaces the value of the name's first line, or adds a line at the end.
    void WriteString(const QString &name, const QString &value);
    void WriteBool(const QString &name, bool value);
    void WriteInteger(const QString &name, int value);

    // Writes the lines atomically (a new file replaces the old one in one
    // step), in the encoding and with the line breaks the file was read
    // with; a file that did not exist is written as UTF-8 with its mark.
    bool Save(const QString &fileName) const;

private:
    qsizetype IndexOfName(const QString &name) const;

    QString FFileName;
    QStringList FLines;
    TTextEncoding FEncoding = TTextEncoding::Utf8Bom;
    QByteArray FCharset = "CP1252";
    QString FLineBreak = QStringLiteral("\r\n");
    bool FLoaded = false;
};

// "Quorvin.ini" of the program folder, or the per-user copy in
// UserConfigDir() once one exists (written where the program folder is not
// writable).
QString QuorvinIniFileName();
// Where a write goes: the file that is read when it can be written,
// else the per-user copy.
QString QuorvinIniWriteFileName();
bool LoadQuorvinIni(TNameValueFile &ini);
bool SaveQuorvinIni(const TNameValueFile &ini);
// The language command's write: Language=code replaces its line (or is
// added), every other line stays as it was.
bool WriteLanguageSetting(const QString &code);
