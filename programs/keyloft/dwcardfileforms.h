#pragma once
// The card files' windows and the event worksheet: the import dialog, the
// card console's and the device console's export and import, and the
// worksheet of a controller's events, an .xlsx workbook (no writer of the
// binary .xls format exists here).

#include "baseform.h"
#include "dwcardfiles.h"
#include "dwrecords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QPushButton;
class QTableWidget;
class TMyADODataSet;

// TDW_ImportCardsForm: the cards of a file, to pick those to take. Close
// returns 11, Add (with at least one card selected) 1.
class TDW_ImportCardsForm : public TBaseForm {
    Q_OBJECT

public:
    enum TColumn { colSelected, colCardNo, colRoomNo, colCardType2, colExists, colEntrances, colProblem };

    explicit TDW_ImportCardsForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;

    // A card number that an earlier row of the file holds is marked Exists
    // as well (it is stored with that row).
    // A card for the given controller: Exists when it already holds it.
    void AddCard(const QString &deviceID, const QString &cardNo, const QString &cardType,
                 const QString &value, const QString &entrances = {}, const QString &problem = {});
    // A card for the database: Exists when the card number is stored.
    void AddCard2(const QString &cardNo, const QString &value, const QString &cardType,
                  const QString &entrances = {}, const QString &problem = {});
    QStringList GetSelCardList() const;
    // The selected rows, in the order they were added.
    QList<int> GetSelRows() const;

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
    QSet<QString> FRowCardNos;  // the card numbers of the rows added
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
