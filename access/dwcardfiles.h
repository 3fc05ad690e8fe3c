#pragma once
// Card files: their bytes, reader, writer and value check.
//
// A card file is UTF-16 XML (byte-order mark, then the declaration
// version="1.0" encoding="Unicode") with one Root element holding one Card
// element per card; a *.CDS file also gives each card's entrances as Pass
// children (IP and DevAddr of a controller), a *.CDF file has none. Readers
// decode by the byte-order mark first, refuse a file with a document type
// declaration (no entity of a file is ever expanded), a file beyond
// kMaxCardFileBytes or kMaxCardFileCards or nested deeper than
// kMaxXmlNesting (xmlfilebytes.h), and check every value of every
// card before the import dialog offers it: a card with a bad value is shown
// with the reason and cannot be selected, and nothing is stored before the
// operator confirmed the dialog, then all in one transaction.

#include "dbtextlimits.h"
#include "dwrecords.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TMyADODataSet;

constexpr qint64 kMaxCardFileBytes = 32 * 1024 * 1024;
constexpr int kMaxCardFileCards = 200000;
constexpr int kMaxCardFilePasses = 4096;  // entrances of one card

struct TCardFileCard {
    QString CardNo, CardType, CardPerson, Remark, PassRuleStr, RoomNo;
    QList<QPair<QString, QString>> Passes;  // IP, DevAddr
    int Line = 0;                           // of its element in the file read
    bool IsUser() const { return CardType == QLatin1String("User"); }
};

// The file's bytes: UTF-16 little-endian with its byte-order mark.
QByteArray CardFileBytes(const QList<TCardFileCard> &cards, bool withPasses);
bool WriteCardFile(const QString &fileName, const QList<TCardFileCard> &cards, bool withPasses,
                   QString *error = nullptr);
// False, with the reason in *error, for a file that is refused whole.
bool ParseCardFile(const QByteArray &bytes, QList<TCardFileCard> &cards, QString *error = nullptr);
// The same for a file, which must be a regular file: anything else is
// refused before it is opened (a pipe would block the open).
bool ReadCardFile(const QString &fileName, QList<TCardFileCard> &cards, QString *error = nullptr);

// Why the card cannot be stored as the file gives it (empty when it can),
// with its line in the file: a value the card console refuses (a card
// number of eight digits up to 16777215, a user card's room number whose
// last four characters are a room value, a control card's six '0'/'1'
// rules with one at least set), else a text longer than its column of
// DW_Card (by limits; none given: no length is checked).
QString CardFileProblem(const TCardFileCard &card, const TTextLimits &limits = {});

// The cards of a card data set (DW_Card columns), in its row order,
// without their entrances.
QList<TCardFileCard> CardFileCardsOf(const TMyADODataSet &cards);
