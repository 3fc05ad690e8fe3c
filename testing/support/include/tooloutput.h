#pragma once
// What the tests' files hold, read back: a PDF's text through pdftotext, a
// ZIP archive's entries (an .xlsx workbook) and a worksheet's cells.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The tool's standard output; on failure a marker text with its error
// output, which no expectation matches by accident. A tool that does not
// start fails the test, naming the package that brings it.
QString RunTool(const QString &program, const QStringList &args);

// A PDF's text in layout order, pages separated by form feeds.
QString PdfText(const QString &pdf);

// The entries of a ZIP archive in the order of its central directory, name
// and uncompressed content; empty with *error set when the file is no
// archive this reader takes (stored and deflated entries, no ZIP64).
QList<QPair<QString, QByteArray>> ReadZip(const QString &file, QString *error = nullptr);

// One entry's content, or a marker text when the archive or entry is missing.
QByteArray ZipEntry(const QString &file, const QString &name);

// Every entry's content one after another, as "unzip -p" prints them; a
// marker text when the file is no archive.
QString ZipText(const QString &file);

// One cell of a worksheet: its text and whether it is a number cell.
struct TXlsxCell {
    QString Text;
    bool Number = false;
};
using TXlsxSheet = QMap<QString, TXlsxCell>;  // "A1" -> cell

// The first worksheet of an .xlsx workbook.
TXlsxSheet ReadXlsx(const QString &file);
