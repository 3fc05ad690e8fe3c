#pragma once
// Card files and the event worksheet.
//
// A card file is UTF-16 XML (byte-order mark, then the declaration
// version="1.0" encoding="Unicode") with one Root element holding one Card
// element per card; a *.CDS file also gives each card's entrances as Pass
// children (IP and DevAddr of a controller), a *.CDF file has none. Readers
// decode by the byte-order mark first, refuse a file with a document type
// declaration (no entity of a file is ever expanded), a file beyond
// kMaxCardFileBytes or kMaxCardFileCards, and check every value of every
// card before the import dialog offers it: a card with a bad value is shown
// with the reason and cannot be selected, and nothing is stored before the
// operator confirmed the dialog, then all in one transaction.
//
// The event worksheet is an .xlsx workbook (no writer of the binary .xls
// format exists here).

#include "baseform.h"
#include "dwrecords.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QPushButton;
class QTableWidget;
class TMyADODataSet;

constexpr qint64 kMaxCardFileBytes = 32 * 1024 * 1024;
constexpr int kMaxCardFileCards = 200000;
constexpr int kMaxCardFilePasses = 4096;  // entrances of one card

struct TCardFileCard {
    QString CardNo, CardType, CardPerson, Remark, PassRuleStr, RoomNo;
    QList<QPair<QString, QString>> Passes;  // IP, DevAddr
    bool IsUser() const { return CardType == QLatin1String("User"); }
};

// The file's bytes: UTF-16 little-endian with its byte-order mark.
QByteArray CardFileBytes(const QList<TCardFileCard> &cards, bool withPasses);
bool WriteCardFile(const QString &fileName, const QList<TCardFileCard> &cards, bool withPasses,
                   QString *error = nullptr);
// False, with the reason in *error, for a file that is refused whole.
bool ParseCardFile(const QByteArray &bytes, QList<TCardFileCard> &cards, QString *error = nullptr);
bool ReadCardFile(const QString &fileName, QList<TCardFileCard> &cards, QString *error = nullptr);

// Why the card cannot be stored as the file gives it (empty when it can):
// a card number of eight digits up to 16777215, a user card's room number
// whose last four characters are a room value the card console accepts
// (never a control card's "99" code), a control card's six '0'/'1' rules.
QString CardFileProblem(const TCardFileCard &card);

// The cards of a card data set (DW_Card columns), in its row order,
// without their entrances.
QList<TCardFileCard> CardFileCardsOf(const TMyADODataSet &cards);

// TDW_ImportCardsForm: the cards of a file, to pick those to take. Close
// returns 11, Add (with at least one card selected) 1.
class TDW_ImportCardsForm : public TBaseForm {
    Q_OBJECT

public:
    enum TColumn { colSelected, colCardNo, colRoomNo, colCardType2, colExists, colEntrances, colProblem };

    explicit TDW_ImportCardsForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;

    // A card for the given controller: Exists when it already holds it.
    void AddCard(const QString &deviceID, const QString &cardNo, const QString &cardType,
                 const QString &value, const QString &entrances = {}, const QString &problem = {});
    // A card for the database: Exists when the card number is stored.
    void AddCard2(const QString &cardNo, const QString &value, const QString &cardType,
                  const QString &entrances = {}, const QString &problem = {});
    QStringList GetSelCardList() const;

    int RowCount() const;
    bool IsSelected(int row) const;
    void SetSelected(int row, bool on);
    bool RowExists(int row) const;
    QString CellText(int row, TColumn col) const;

    void Btn_SelectAllClick();
    void Btn_UnSelectAllClick();
    void Btn_AddClick();

    QTableWidget *Grid_Cards = nullptr;
    QPushButton *Btn_SelectAll = nullptr, *Btn_UnSelectAll = nullptr, *Btn_Add = nullptr,
                *Btn_Close = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void AddRow(const QString &cardNo, const QString &value, const QString &cardType, bool exists,
                const QString &entrances, const QString &problem);
    void SelectAll(bool on);
    QStringList FCardList;
    bool FCardListLoaded = false;
};

// The card console's Export: the cards as listed, with their entrances.
void ExportCardsToFile(const TMyADODataSet &listedCards);
// The card console's Import; the number of cards created, or -1 when
// nothing was imported.
int ImportCardsFromFile(QWidget *owner);

// The device console's three commands on one controller.
void ExportDeviceCardsToFile(QWidget *owner, const TDRDeviceItem &device);
int ImportDeviceCardsFromFile(QWidget *owner, const TDRDeviceItem &device);
void ExportDeviceEventsToFile(QWidget *owner, const TDRDeviceItem &device);

// The worksheet of a controller's events (GetDeviceEvents rows): headings,
// then one row per event; every cell framed.
bool WriteEventWorksheet(const QString &fileName, const TMyADODataSet &events, QString *error = nullptr);
