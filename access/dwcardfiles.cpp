/*
 * Turns lists of cards into card file bytes and back. Writing builds the whole document in memory
 * and then stores it in one call. Reading from bytes or from a file ends in the same scan, which
 * collects cards element by element and hands them to the caller when the whole input was
 * accepted. The scan judges structure and size, not values: a card with a bad number still comes
 * back, and CardFileProblem names its fault afterwards, card by card.
 */
#include "dwcardfiles.h"

#include "access_strings.h"
#include "dbdataset.h"
#include "dwbiz.h"
#include "dwdataparse.h"
#include "textfile.h"
#include "xmlfilebytes.h"

#include <QFile>
#include <QXmlStreamWriter>

namespace {
// The scan compares kRoot and kPass but not kCard: an element directly below the root is taken as
// a card whatever its name is.
const QString kRoot = QStringLiteral("Root");
const QString kCard = QStringLiteral("Card");
const QString kPass = QStringLiteral("Pass");
}  // namespace

QByteArray CardFileBytes(const QList<TCardFileCard> &cards, bool withPasses)
{
    TXmlFileWriter file;
    QXmlStreamWriter &w = file.Writer;
    w.writeStartElement(kRoot);
    for (const TCardFileCard &c : cards) {
        w.writeStartElement(kCard);
        w.writeAttribute(QStringLiteral("CardNo"), c.CardNo);
        w.writeAttribute(QStringLiteral("CardType"), c.CardType);
        w.writeAttribute(QStringLiteral("CardPerson"), c.CardPerson);
        w.writeAttribute(QStringLiteral("Remark"), c.Remark);
        // A control card's rules are written twice, as six True/False attributes and as
        // PassRuleStr. The scan reads PassRuleStr alone, so the two must come from the same
        // string.
        if (!c.IsUser()) {
            for (int i = 1; i <= 6; ++i)
                w.writeAttribute(QStringLiteral("PassRule%1").arg(i),
                                 PassRuleChar(c.PassRuleStr.toLatin1(), i) ? QStringLiteral("True")
                                                                           : QStringLiteral("False"));
            w.writeAttribute(QStringLiteral("PassRuleStr"), c.PassRuleStr);
        } else {
            w.writeAttribute(QStringLiteral("RoomNo"), c.RoomNo);
        }
        if (withPasses)
            for (const auto &p : c.Passes) {
                w.writeStartElement(kPass);
                w.writeAttribute(QStringLiteral("IP"), p.first);
                w.writeAttribute(QStringLiteral("DevAddr"), p.second);
                w.writeEndElement();
            }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return file.Bytes();
}

// The bytes are complete before the file is opened, because opening truncates what was there. A
// write that takes fewer bytes than given counts as a failure, like a failed open.
bool WriteCardFile(const QString &fileName, const QList<TCardFileCard> &cards, bool withPasses,
                   QString *error)
{
    QFile f(fileName);
    const QByteArray bytes = CardFileBytes(cards, withPasses);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    return true;
}

namespace {

// "Invalid card file!" and the reason, after the file's name when given.
QString CardFileRefusal(const QString &fileName, const QString &reason)
{
    return APP_DW_Error_InvalidCardsFile + QLatin1Char('\n') +
           (fileName.isEmpty() ? reason : QStringLiteral("%1: %2").arg(fileName, reason));
}

// Why the bytes are refused as a card file (empty when they are one), and
// their cards.
QString CardFileFault(const QByteArray &bytes, QList<TCardFileCard> &out)
{
    // ParseCardFile comes here without an earlier size check, so the limit is tested before a
    // single element is parsed.
    if (bytes.size() > kMaxCardFileBytes)
        return APP_DW_Error_CardFileTooLarge;
    bool root = false;
    QString refusal;
    // Returning false from the callback ends the scan as Refused. The reason must be in refusal by
    // then, since the switch below returns that text.
    const TXmlScanResult scan = ScanXmlElements(bytes, [&](const QXmlStreamReader &x, int depth) {
        const QXmlStreamAttributes a = x.attributes();
        if (depth == 1) {
            if (x.name() != kRoot) {
                refusal = APP_DW_Error_CardFileNoRoot;
                return false;
            }
            root = true;
        } else if (depth == 2) {
            // Tested before the card is added: a file with exactly 200000 cards passes, and the
            // next card refuses the whole file.
            if (out.size() >= kMaxCardFileCards) {
                refusal = APP_DW_Error_CardFileTooLarge;
                return false;
            }
            TCardFileCard c;
            c.Line = int(x.lineNumber());
            c.CardNo = a.value(QLatin1String("CardNo")).toString();
            c.CardType = a.value(QLatin1String("CardType")).toString();
            c.CardPerson = a.value(QLatin1String("CardPerson")).toString();
            c.Remark = a.value(QLatin1String("Remark")).toString();
            // A card element without a CardType has an empty type, so it is read as a control
            // card. Missing attributes likewise become empty strings and do not stop the scan.
            if (c.IsUser())
                c.RoomNo = a.value(QLatin1String("RoomNo")).toString();
            else
                c.PassRuleStr = a.value(QLatin1String("PassRuleStr")).toString();
            // The card is added at its start element, before its children are met, so that a Pass
            // below it finds its card as out.last().
            out << c;
        } else if (depth == 3 && x.name() == kPass) {
            TCardFileCard &c = out.last();
            if (c.Passes.size() >= kMaxCardFilePasses) {
                refusal = APP_DW_Error_CardFileTooLarge;
                return false;
            }
            c.Passes.append(
                {a.value(QLatin1String("IP")).toString(), a.value(QLatin1String("DevAddr")).toString()});
        }
        return true;
    });
    switch (scan.Fault) {
    case TXmlScanResult::None:
        break;
    case TXmlScanResult::DocType:
        return APP_DW_Error_CardFileDTD;
    case TXmlScanResult::TooDeep:
        return APP_DW_Error_CardFileTooDeep;
    case TXmlScanResult::Refused:
        return refusal;
    case TXmlScanResult::Malformed:
        return QStringLiteral("%1 (line %2, column %3)").arg(scan.Message).arg(scan.Line).arg(scan.Column);
    }
    return root ? QString() : APP_DW_Error_CardFileNoRoot;
}

// The cards of the bytes; false, with the refusal in *error, for bytes
// refused whole.
bool TakeCardFile(const QByteArray &bytes, const QString &fileName, QList<TCardFileCard> &cards,
                  QString *error)
{
    // The caller's list is emptied first and filled at the very end: a file that breaks at its
    // hundredth card hands over none of the 99 before it.
    cards.clear();
    QList<TCardFileCard> out;
    const QString why = CardFileFault(bytes, out);
    if (!why.isEmpty()) {
        if (error)
            *error = CardFileRefusal(fileName, why);
        return false;
    }
    cards = out;
    return true;
}

}  // namespace

bool ParseCardFile(const QByteArray &bytes, QList<TCardFileCard> &cards, QString *error)
{
    return TakeCardFile(bytes, QString(), cards, error);
}

bool ReadCardFile(const QString &fileName, QList<TCardFileCard> &cards, QString *error)
{
    if (const QString why = NoRegularFileReason(fileName); !why.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, why);
        return false;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return false;
    }
    if (f.size() > kMaxCardFileBytes) {
        if (error)
            *error = CardFileRefusal(fileName, APP_DW_Error_CardFileTooLarge);
        return false;
    }
    // One byte more than the limit is asked for. A file that grew after the size check then
    // arrives as 33554433 bytes, and CardFileFault refuses it instead of parsing a cut-off
    // document.
    return TakeCardFile(f.read(kMaxCardFileBytes + 1), fileName, cards, error);
}

QString CardFileProblem(const TCardFileCard &card, const TTextLimits &limits)
{
    // The card console's rules first, then the columns' lengths.
    QString problem = TDW_BizObject::CardNoProblem(card.CardNo);
    if (problem.isEmpty())
        problem = card.IsUser() ? TDW_BizObject::RoomNoProblem(card.RoomNo)
                                : TDW_BizObject::PassRuleStrProblem(card.PassRuleStr);
    const std::pair<const char *, const QString *> texts[] = {
        {"CardPerson", &card.CardPerson}, {"Remark", &card.Remark}, {"RoomNo", &card.RoomNo}};
    // The first problem found wins: once one is set, the remaining texts are passed over, so the
    // operator sees one reason a card.
    for (const auto &[column, value] : texts)
        if (problem.isEmpty())
            problem = limits.Problem(QLatin1String(column), *value);
    if (problem.isEmpty())
        return {};
    // Line stays 0 for cards that did not come from a file, such as those of CardFileCardsOf, and
    // they get no line prefix.
    return card.Line > 0 ? QStringLiteral("line %1: %2").arg(card.Line).arg(problem) : problem;
}

// Reads by row number, so the data set's current row stays where it is. Room number and rules are
// both copied whatever the card's type; CardFileBytes later writes the one that fits.
QList<TCardFileCard> CardFileCardsOf(const TMyADODataSet &cards)
{
    QList<TCardFileCard> out;
    for (int r = 0; r < cards.RecordCount(); ++r) {
        TCardFileCard c;
        c.CardNo = cards.RowText(r, "CardNo");
        c.CardType = cards.RowText(r, "CardType");
        c.CardPerson = cards.RowText(r, "CardPerson");
        c.Remark = cards.RowText(r, "Remark");
        c.RoomNo = cards.RowText(r, "RoomNo");
        c.PassRuleStr = cards.RowText(r, "PassRuleStr");
        out << c;
    }
    return out;
}
