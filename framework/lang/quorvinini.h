#pragma once
// "Quorvin.ini" and files like it: Name=Value lines, kept as lines so that a
// write changes one line and leaves every other line where it was. A name
// is the text before the first '=' (blanks belong to it) and is matched
// without case; the first line of a name counts. Boolean values: only "1"
// is true.

#include "textfile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TNameValueFile {
public:
    // Reads the file: a byte-order mark tells UTF-8 or UTF-16; without one,
    // text that is valid UTF-8 reads as UTF-8, anything else is in the ANSI
    // charset given (else the current language's). False when it does not
    // exist (the lines are then empty) or is refused by ReadTextFileBytes
    // (no regular file, too large, unreadable: the lines stay as they were).
    bool Load(const QString &fileName, const QByteArray &ansiCharset = {});
    bool Loaded() const { return FLoaded; }
    // The last Load found a file it would not read: a write would replace
    // what it never saw.
    bool Refused() const { return FRefused; }
    QString FileName() const { return FFileName; }
    TTextEncoding Encoding() const { return FEncoding; }

    const QStringList &Lines() const { return FLines; }
    void SetLines(const QStringList &lines) { FLines = lines; }

    bool HasName(const QString &name) const;
    // Whether a line holds one of the names (without case).
    bool HasAnyName(const QStringList &names) const;
    QString ReadString(const QString &name, const QString &def = {}) const;
    bool ReadBool(const QString &name, bool def = false) const;
    int ReadInteger(const QString &name, int def = 0) const;
    // Replaces the value of the name's first line, or adds a line at the end.
    void WriteString(const QString &name, const QString &value);
    void WriteBool(const QString &name, bool value);
    void WriteInteger(const QString &name, int value);
    // Drops every line of the name.
    void RemoveName(const QString &name);

    // Writes the lines atomically (a new file replaces the old one in one
    // step). A line that was not changed goes back byte for byte as it was
    // read, with its own line break; changed and new lines are written in
    // the file's encoding with its first line break. A file that did not
    // exist is written as UTF-8 with its mark. The file is its owner's
    // alone (0600), as every settings file is.
    bool Save(const QString &fileName) const;

private:
    qsizetype IndexOfName(const QString &name) const;
    QByteArray EncodeLine(const QString &line) const;

    struct TRawLine {
        QByteArray Bytes;  // as read, without the break
        QByteArray Break;  // as read; empty on a last line without one
    };
    QString FFileName;
    QStringList FLines;
    QStringList FReadLines;  // the lines as decoded at Load
    QList<TRawLine> FRawLines;
    QByteArray FMark;  // the byte-order mark read
    TTextEncoding FEncoding = TTextEncoding::Utf8Bom;
    QByteArray FCharset = "CP1252";
    QString FLineBreak = QStringLiteral("\r\n");
    bool FLoaded = false;
    bool FRefused = false;
};

// "Quorvin.ini" is read from the program folder. Where that folder cannot
// be written, a setting the program writes (the language) goes to a
// per-user file, UserConfigDir() + "Quorvin.ini", which holds only the
// settings written that way. Reading takes every line of the program
// folder's file, then each name the per-user file holds overrides that
// name for this user (logged, naming both files); nothing else of the
// program folder's file is ever hidden. Once the program folder is writable
// again, the next write of a setting goes there and drops the name from the
// per-user file.
QString QuorvinIniFileName();      // the program folder's file
QString QuorvinUserIniFileName();  // the per-user file
// The merged settings; false when neither file exists. A file that is read
// and holds none of the settings the program knows (a file of other bytes,
// or one in an encoding its first bytes do not tell, reads as lines of
// nothing) is told by a warning that names it.
bool LoadQuorvinIni(TNameValueFile &ini);
// The settings this program knows: `Language` and `IP`, and the names a
// program adds here before it reads the file (the console's keys).
QStringList KnownSettingNames();
void AddKnownSettingNames(const QStringList &names);
// Writes each name=value by the rule above; every other byte of the files
// stays as it was. False, writing nothing, when a file that would be
// rewritten was refused on reading.
bool WriteQuorvinIniSettings(const QList<QPair<QString, QString>> &settings);
// Writes the names whose values ini changed against LoadQuorvinIni.
bool SaveQuorvinIni(const TNameValueFile &ini);
// The language command's write: Language=code replaces its line (or is
// added), every other line stays as it was.
bool WriteLanguageSetting(const QString &code);
