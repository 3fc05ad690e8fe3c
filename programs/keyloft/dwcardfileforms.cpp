/*
 * Moves cards between card files and the database through a pick list, and writes a controller's
 * events to a worksheet. ImportCardFile holds the sequence of an import: read the file whole,
 * offer a row per card, then store the ticked rows and run the closing work in one transaction.
 * The two public imports differ in the functions they hand to it. A row number of the dialog is
 * also an index into the parsed cards, so the grid must not be sorted and no card may be skipped
 * while it is filled. The exports ask for the file name before they write and report a failed
 * write through ShowErrorAndAbort.
 */
#include "dwcardfileforms.h"

#include "gridcolumns.h"
#include "access_strings.h"
#include "appmessage.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwdataparse.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "myapplication.h"
#include "placeholders.h"
#include "tipforms.h"
#include "utils.h"
#include "xlsxexport.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace {
const QString kCDSFilter = QStringLiteral("Cards File (*.CDS *.cds);;All File (*)");
const QString kCDFFilter = QStringLiteral("Cards File (*.CDF *.cdf);;All File (*)");
const QString kSheetFilter = QStringLiteral("Excel File (*.xlsx);;All File (*)");

// Adds the suffix only to a name that has none: "cards" becomes "cards.CDS", while "cards.txt"
// stays as it is, and so does "cards.v2", since QFileInfo takes whatever follows the last dot for
// the suffix.
QString WithSuffix(const QString &file, const char *suffix)
{
    return QFileInfo(file).suffix().isEmpty() ? file + QLatin1Char('.') + QLatin1String(suffix) : file;
}

// The closing of an import or export: the progress window goes whatever
// happened.
struct TProgressGuard {
    // Covers the exits by exception and by early return. Paths that took the window down
    // themselves come through here a second time, so HideProgressTip has to stand repeated calls.
    ~TProgressGuard() { HideProgressTip(); }
};

}  // namespace

// ---- the import dialog -----------------------------------------------------------------

TDW_ImportCardsForm::TDW_ImportCardsForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_ImportCardsForm"));
    resize(760, 440);
    // Seven columns in the order of TColumn. The enum values serve directly as column indexes, so
    // the enum, this count and the headings in ApplyLanguage have to change together.
    Grid_Cards = new QTableWidget(0, 7, BKPanel);
    Grid_Cards->setObjectName(QStringLiteral("Grid_Cards"));
    Grid_Cards->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Cards->setSelectionMode(QAbstractItemView::SingleSelection);
    // Stops the editing of texts only. The check boxes of the first column still toggle, because
    // that depends on the flags of the item.
    Grid_Cards->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Cards->verticalHeader()->hide();
    Grid_Cards->horizontalHeader()->setStretchLastSection(true);
    Grid_Cards->setWordWrap(false);
    auto button = [this](const char *name) {
        auto *b = new QPushButton(BKPanel);
        b->setObjectName(QLatin1String(name));
        b->setMinimumSize(90, 30);
        // Keeps Enter in the grid from clicking one of the buttons, which a dialog's push buttons
        // otherwise allow.
        b->setAutoDefault(false);
        return b;
    };
    Btn_SelectAll = button("Btn_SelectAll");
    Btn_UnSelectAll = button("Btn_UnSelectAll");
    Btn_Add = button("Btn_Add");
    Btn_Close = button("Btn_Close");
    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(Grid_Cards, 1);
    auto *h = new QHBoxLayout;
    h->addWidget(Btn_SelectAll);
    h->addWidget(Btn_UnSelectAll);
    h->addStretch();
    h->addWidget(Btn_Add);
    h->addWidget(Btn_Close);
    v->addLayout(h);
    Connect(Btn_SelectAll, &QPushButton::clicked, this, [this] { Btn_SelectAllClick(); });
    Connect(Btn_UnSelectAll, &QPushButton::clicked, this, [this] { Btn_UnSelectAllClick(); });
    Connect(Btn_Add, &QPushButton::clicked, this, [this] {
        // Btn_AddClick aborts through ShowErrorAndAbort when no row is ticked, so it runs under
        // the guard; the two selecting buttons have no such exit.
        RunGuarded([this] {
            Btn_AddClick();
            return true;
        });
    });
    // 11 is neither Accepted (1) nor Rejected (0). ImportCardFile goes on with Accepted only, so
    // this ends the import.
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(11); });
    // Has to come after the grid and the buttons exist, as it writes to them. A virtual call in a
    // constructor runs this class's version, not that of a subclass.
    ApplyLanguage();
}

void TDW_ImportCardsForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_ImportCardsForm);
    Grid_Cards->setHorizontalHeaderLabels({APP_DW_Field_Selected, APP_DW_Field_CardNo, APP_DW_Field_RoomNo,
                                           APP_DW_Field_CardType, APP_DW_Field_Exists, APP_DW_Field_Entrances,
                                           APP_DW_Field_Problem});
    Btn_SelectAll->setText(APP_Btn_SelectAll);
    Btn_UnSelectAll->setText(APP_Btn_UnSelectAll);
    Btn_Add->setText(APP_Btn_Add);
    Btn_Close->setText(APP_Btn_Close);
}

// Common end of AddCard and AddCard2. A row starts ticked only when the card is new and has no
// problem; a card that exists starts clear but can be ticked by hand, and a card with a problem is
// locked.
void TDW_ImportCardsForm::AddRow(const QString &cardNo, const QString &value, const QString &cardType,
                                 bool exists, const QString &entrances, const QString &problem)
{
    // A number the file gave before: the earlier row stores the card.
    if (FRowCardNos.contains(cardNo))
        exists = true;
    FRowCardNos.insert(cardNo);
    const int row = Grid_Cards->rowCount();
    Grid_Cards->insertRow(row);
    auto *sel = new QTableWidgetItem;
    // A card with a bad value can be seen but not taken.
    sel->setFlags(problem.isEmpty() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable
                                    : Qt::ItemFlags(Qt::ItemIsSelectable));
    sel->setCheckState(!exists && problem.isEmpty() ? Qt::Checked : Qt::Unchecked);
    // Remembers whether the row may be ticked at all. SetSelected needs it because setCheckState
    // called from code pays no heed to the item's flags.
    sel->setData(Qt::UserRole, problem.isEmpty());
    Grid_Cards->setItem(row, colSelected, sel);
    auto *ex = new QTableWidgetItem;
    // Without ItemIsUserCheckable the box is shown but a click does not change it, so RowExists
    // keeps giving what was decided here.
    ex->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    ex->setCheckState(exists ? Qt::Checked : Qt::Unchecked);
    Grid_Cards->setItem(row, colExists, ex);
    const bool user = CardTypeFromText(cardType) == ctUser;
    const struct {
        TColumn Col;
        QString Text;
    } cells[] = {{colCardNo, cardNo},
                 {colRoomNo, value},
                 {colCardType2, user ? APP_DW_Label_UserCard : APP_DW_Label_ControlCard},
                 {colEntrances, entrances},
                 {colProblem, problem}};
    for (const auto &c : cells) {
        auto *item = new QTableWidgetItem(c.Text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid_Cards->setItem(row, c.Col, item);
    }
    if (!problem.isEmpty())
        Grid_Cards->item(row, colProblem)->setForeground(QColor(Qt::red));
    // The cell shows the translated label, so the type text as it was given is kept beside it.
    Grid_Cards->item(row, colCardType2)->setData(Qt::UserRole, cardType);
}

void TDW_ImportCardsForm::showEvent(QShowEvent *e)
{
    // Every card is in by now: the columns fit what they hold.
    FitGridColumns(Grid_Cards);
    // Follows the fitting, so that the last column takes the width left over instead of the width
    // of its longest text.
    Grid_Cards->horizontalHeader()->setSectionResizeMode(colProblem, QHeaderView::Stretch);
    TBaseForm::showEvent(e);
}

// The card list is fetched for the deviceID of the first call and serves every later row. One
// dialog must therefore be filled for a single controller, and not by AddCard2 as well, which uses
// the same list and flag.
void TDW_ImportCardsForm::AddCard(const QString &deviceID, const QString &cardNo, const QString &cardType,
                                  const QString &value, const QString &entrances, const QString &problem)
{
    // A flag rather than a test for an empty list: a controller that holds no cards would
    // otherwise be queried again for each row.
    if (!FCardListLoaded) {
        FCardList = DWBiz().GetDeviceCardNoList(deviceID);
        FCardListLoaded = true;
    }
    AddRow(cardNo, value, cardType, FCardList.contains(cardNo), entrances, problem);
}

// Works as AddCard does, but compares with the card numbers of the database instead of those of
// one controller.
void TDW_ImportCardsForm::AddCard2(const QString &cardNo, const QString &value, const QString &cardType,
                                   const QString &entrances, const QString &problem)
{
    if (!FCardListLoaded) {
        FCardList = DWBiz().GetCardNosList();
        FCardListLoaded = true;
    }
    AddRow(cardNo, value, cardType, FCardList.contains(cardNo), entrances, problem);
}

int TDW_ImportCardsForm::RowCount() const
{
    return Grid_Cards->rowCount();
}

// The row must lie between 0 and RowCount() - 1, since item() gives null outside the grid. The
// same holds for SetSelected, RowExists and CellText.
bool TDW_ImportCardsForm::IsSelected(int row) const
{
    return Grid_Cards->item(row, colSelected)->checkState() == Qt::Checked;
}

// Leaves a locked row alone in both directions, which is how SelectAll passes over the cards with
// a problem.
void TDW_ImportCardsForm::SetSelected(int row, bool on)
{
    QTableWidgetItem *sel = Grid_Cards->item(row, colSelected);
    if (sel->data(Qt::UserRole).toBool())
        sel->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool TDW_ImportCardsForm::RowExists(int row) const
{
    return Grid_Cards->item(row, colExists)->checkState() == Qt::Checked;
}

// Gives an empty text for the Selected and Exists columns, whose items carry only a check state;
// IsSelected and RowExists read those.
QString TDW_ImportCardsForm::CellText(int row, TColumn col) const
{
    return Grid_Cards->item(row, col)->text();
}

// A card number that is ticked in two rows comes twice.
QStringList TDW_ImportCardsForm::GetSelCardList() const
{
    QStringList out;
    for (int r = 0; r < RowCount(); ++r)
        if (IsSelected(r))
            out << CellText(r, colCardNo);
    return out;
}

// Gives row numbers, not card numbers, so that two rows with the same number stay apart and
// ImportCardFile can take each card from its list by index.
QList<int> TDW_ImportCardsForm::GetSelRows() const
{
    QList<int> out;
    for (int r = 0; r < RowCount(); ++r)
        if (IsSelected(r))
            out << r;
    return out;
}

// Ticks the cards marked as existing too; only rows with a problem stay clear.
void TDW_ImportCardsForm::SelectAll(bool on)
{
    for (int r = 0; r < RowCount(); ++r)
        SetSelected(r, on);
}

void TDW_ImportCardsForm::Btn_SelectAllClick()
{
    SelectAll(true);
}

void TDW_ImportCardsForm::Btn_UnSelectAllClick()
{
    SelectAll(false);
}

// Relies on ShowErrorAndAbort not returning: done() is reached only with at least one row ticked,
// otherwise the dialog stays open.
void TDW_ImportCardsForm::Btn_AddClick()
{
    if (GetSelCardList().isEmpty())
        ShowErrorAndAbort(APP_DW_Error_NoSelCard);
    done(QDialog::Accepted);
}

// ---- card console ----------------------------------------------------------------------

void ExportCardsToFile(const TMyADODataSet &listedCards)
{
    if (!listedCards.Active() || listedCards.IsEmpty())
        return;
    QString file = UIService().GetSaveFileName(APP_DW_Btn_Export, QString(), kCDSFilter);
    if (file.isEmpty())
        return;
    file = WithSuffix(file, "CDS");
    // A working copy of the listed rows. The entrances are not part of them and are filled in
    // below, with one query per card.
    QList<TCardFileCard> cards = CardFileCardsOf(listedCards);
    QString error;
    {
        TWaitCursor wait;
        TProgressGuard progress;
        for (int i = 0; i < cards.size(); ++i) {
            TCardFileCard &c = cards[i];
            ShowProgressTip(APP_DW_Tip_ExportCards + QLatin1Char(':') + c.CardNo, i + 1, int(cards.size()));
            // Entrances go out as IP and DevAddr, not as a device ID, because the import finds the
            // controller by that pair and its ID may differ in another database.
            auto pass = DWBiz().GetCardDevice(c.CardNo);
            for (int r = 0; r < pass->RecordCount(); ++r)
                c.Passes.append({pass->RowText(r, "IP"), pass->RowText(r, "DevAddr")});
        }
        if (!WriteCardFile(file, cards, true, &error)) {
            HideProgressTip();
            ShowErrorAndAbort(error);
        }
    }
    // Stands outside the block, so the wait cursor and the progress window are gone before the
    // message appears.
    ShowInfo(APP_DW_Tip_ExportCardsSucc);
}

namespace {
using TOfferCard = std::function<void(TDW_ImportCardsForm &, const TCardFileCard &, const QString &problem)>;
using TStoreCard = std::function<bool(const TCardFileCard &)>;

// One import: the file chosen, its cards offered in the dialog, one row a
// card of the file (a number that comes again is offered as one that
// exists), and the rows the operator chose stored in one transaction with
// the closing work, in the file's order; a card with a bad value never is.
// The number of cards store counted, or -1 when nothing was imported.
int ImportCardFile(QWidget *owner, const QString &caption, const QString &filter, const TOfferCard &offer,
                   const TStoreCard &store, const std::function<void()> &finish)
{
    const QString file = UIService().GetOpenFileName(caption, QString(), filter);
    if (file.isEmpty())
        return -1;
    QList<TCardFileCard> cards;
    QString error;
    // A refused file ends the import before anything is offered. The -1 also tells the callers to
    // leave out their success message.
    if (!ReadCardFile(file, cards, &error)) {
        ShowError(error);
        return -1;
    }
    TProgressGuard progress;
    TDW_ImportCardsForm dialog(owner);
    const TTextLimits limits(DWBiz().DB(), QStringLiteral("DW_Card"));
    // problems[i], cards[i] and row i of the dialog belong together. The loop adds to the list and
    // to the grid in step, for a bad card as well.
    QStringList problems;
    {
        TWaitCursor wait;
        for (int i = 0; i < cards.size(); ++i) {
            const TCardFileCard &c = cards[i];
            ShowProgressTip(APP_DW_Tip_ImportLoadingCards + QLatin1Char(':') + QString::number(i + 1), i + 1,
                            int(cards.size()));
            problems << CardFileProblem(c, limits);
            offer(dialog, c, problems.last());
        }
    }
    HideProgressTip();
    // Close and a dismissed dialog both end here, before the transaction is opened.
    if (ExecModal(dialog) != QDialog::Accepted)
        return -1;
    const QList<int> selected = dialog.GetSelRows();
    // done numbers the rows for the progress display, counted those for which store gave true:
    // with three rows ticked and two of them new, done ends at 3 and the result is 2.
    int counted = 0, done = 0;
    {
        TWaitCursor wait;
        // An exception from store or finish leaves the block before Commit is reached, so a
        // half-finished import is never committed.
        TDbTransaction trans(DWBiz().DB());
        for (const int row : selected) {
            const TCardFileCard &c = cards[row];
            // The dialog keeps such rows clear already; this test holds whatever the grid says.
            if (!problems[row].isEmpty())
                continue;
            ShowProgressTip(APP_DW_Tip_ImportCards + QLatin1Char(':') + c.CardNo, ++done,
                            int(selected.size()));
            if (store(c))
                ++counted;
        }
        // Runs inside the transaction and after the last card, so its updates see the new rows and
        // are committed along with them. It runs even when no card was counted.
        finish();
        trans.Commit();
    }
    HideProgressTip();
    return counted;
}

// A card of the file as the database gets it; true when it was new.
bool NewCardOf(const TCardFileCard &c)
{
    // A user card is stored with its room number and a control card with its rule string; the
    // other of the two fields is not passed on.
    return c.IsUser() ? DWBiz().NewUserCard(c.CardNo, c.CardPerson, c.Remark, c.RoomNo)
                      : DWBiz().NewControlCard(c.CardNo, c.CardPerson, c.Remark, c.PassRuleStr);
}
}  // namespace

int ImportCardsFromFile(QWidget *owner)
{
    // Shared by the whole file, as cards tend to name the same entrances: each pair is looked up
    // once. A pair without a controller is cached too, as its IP and the unknown-entrance label.
    QHash<QString, QString> names;  // "IP/DevAddr" -> what the dialog shows
    auto offer = [&names](TDW_ImportCardsForm &dialog, const TCardFileCard &c, const QString &problem) {
        QStringList entrances;
        for (const auto &p : c.Passes) {
            const QString key = p.first + QLatin1Char('/') + p.second;
            if (!names.contains(key)) {
                const QString id = DWBiz().GetDeviceID(p.first, p.second);
                names[key] = id.isEmpty() ? p.first + QLatin1Char(' ') + APP_DW_Label_UnknownEntrance
                                          : DWBiz().GetDeviceName(id);
            }
            entrances << names[key];
        }
        dialog.AddCard2(c.CardNo, c.IsUser() ? c.RoomNo : c.PassRuleStr, c.CardType,
                        entrances.join(QStringLiteral(", ")), problem);
    };
    auto store = [](const TCardFileCard &c) {
        // The card goes in before the entrances that refer to its number. The result tells of the
        // card alone, so an existing card that gains entrances here is not counted.
        const bool isNew = NewCardOf(c);
        // Entrances of controllers this database does not hold are left out.
        for (const auto &p : c.Passes) {
            // The names cache holds display texts, not IDs, so the ID is looked up again.
            const QString id = DWBiz().GetDeviceID(p.first, p.second);
            if (!id.isEmpty())
                DWBiz().AddCardDevice(c.CardNo, id);
        }
        return isNew;
    };
    // The entrances of the file can belong to several controllers, hence "ALL" and not one device
    // ID.
    const int created = ImportCardFile(owner, APP_DW_Btn_Import, kCDSFilter, offer, store, [] {
        DWBiz().UpdateCardDownLoadState(QStringLiteral("ALL"));
        DWBiz().UpdateDeletedCard();
    });
    // Zero is a finished import as well: the chosen cards all existed. Only -1 goes without the
    // message.
    if (created >= 0)
        ShowInfo(FillPlaceholders(APP_DW_Tip_ImportCardsSucc, {}, {created}));
    return created;
}

// ---- device console ----------------------------------------------------------------------

void ExportDeviceCardsToFile(QWidget *, const TDRDeviceItem &device)
{
    QString file = UIService().GetSaveFileName(APP_DW_Btn_ExportCards, QString(), kCDFFilter);
    if (file.isEmpty())
        return;
    file = WithSuffix(file, "CDF");
    TWaitCursor wait;
    TProgressGuard progress;
    auto rows = DWBiz().GetDeviceCard2(device.FDeviceID);
    const QList<TCardFileCard> cards = CardFileCardsOf(*rows);
    // Only drives the display: the cards are in memory already and are written in one go below.
    for (int i = 0; i < cards.size(); ++i)
        ShowProgressTip(APP_DW_Tip_ExportCards + QLatin1Char(':') + cards[i].CardNo, i + 1,
                        int(cards.size()));
    QString error;
    // The false leaves the entrances out, so the file can be imported to whichever controller is
    // chosen then.
    if (!WriteCardFile(file, cards, false, &error)) {
        HideProgressTip();
        ShowErrorAndAbort(error);
    }
}

int ImportDeviceCardsFromFile(QWidget *owner, const TDRDeviceItem &device)
{
    auto offer = [&device](TDW_ImportCardsForm &dialog, const TCardFileCard &c, const QString &problem) {
        // A control card shows the code the controller will hold for it.
        const QString value = c.IsUser() ? c.RoomNo
                              : problem.isEmpty()
                                  ? QString::fromLatin1(PassRuleStrToCode(c.PassRuleStr.toLatin1()))
                                  : c.PassRuleStr;
        // Only a rule string that passed the check is turned into its code; a bad one is shown as
        // the file has it. The entrance shown is this controller, as c.Passes is not used in this
        // import.
        dialog.AddCard(device.FDeviceID, c.CardNo, c.CardType, value, device.FDeviceName, problem);
    };
    auto store = [&device](const TCardFileCard &c) {
        // Makes sure the card is stored before it is tied to the controller. Its result is not
        // counted: a card the database knows may still be new to this controller, and that is what
        // AddCardDevice answers.
        NewCardOf(c);
        return DWBiz().AddCardDevice(c.CardNo, device.FDeviceID);
    };
    const int added = ImportCardFile(owner, APP_DW_Btn_ImportCards, kCDFFilter, offer, store, [&device] {
        DWBiz().UpdateCardDownLoadState(device.FDeviceID);
        DWBiz().UpdateDeletedCard();
    });
    if (added >= 0)
        ShowInfo(FillPlaceholders(APP_DW_Tip_ImportDeviceCardsSucc, {}, {added}));
    return added;
}

// Collects all rows before the file is written. The cells follow the headings by position, so both
// lists have to keep the same order.
bool WriteEventWorksheet(const QString &fileName, const TMyADODataSet &events, QString *error)
{
    const QStringList headings{APP_DW_Field_CardNo, APP_DW_Field_RoomNo, APP_DW_Field_CardPerson,
                               APP_DW_Field_Remark, APP_DW_Field_Passed, APP_DW_Field_PassTime};
    QList<QVariantList> rows;
    rows.reserve(events.RecordCount());
    for (int r = 0; r < events.RecordCount(); ++r) {
        // A null gives an empty cell, zero the No text and any other number the Yes text.
        const QVariant p = events.RowValue(r, "Passed");
        // Every time as a date-time cell, midnight too (whose text the
        // program shows without its time).
        const QVariant t = events.RowValue(r, "PassTime");
        rows << QVariantList{events.RowText(r, "CardNo"),
                             events.RowText(r, "RoomNo"),
                             events.RowText(r, "CardPerson"),
                             events.RowText(r, "Remark"),
                             p.isNull() ? QString() : (p.toInt() != 0 ? DB_Yes : DB_No),
                             t.isNull() ? QVariant() : QVariant(t.toDateTime())};
    }
    TXlsxStyle style;
    style.BoldHeaders = false;
    style.Borders = true;
    // Taken from the application's palette, so the shade of the headings can differ from one
    // desktop to another.
    style.HeaderBackground = QPalette().color(QPalette::Button);
    QString why;
    if (ExportRowsToXlsx(headings, rows, fileName, &why, style))
        return true;
    // Both texts go in with a single arg() call, so a "%1" or "%2" inside the file name is not
    // taken for a placeholder.
    if (error)
        *error = QStringLiteral("%1: %2").arg(fileName, why);
    return false;
}

void ExportDeviceEventsToFile(QWidget *, const TDRDeviceItem &device)
{
    QString file = UIService().GetSaveFileName(APP_DW_Btn_ExportEvent, QString(), kSheetFilter);
    if (file.isEmpty())
        return;
    file = WithSuffix(file, "xlsx");
    TWaitCursor wait;
    auto events = DWBiz().GetDeviceEvents(device.FDeviceID);
    // Without events the command ends here and the chosen file is not written.
    if (events->IsEmpty())
        return;
    QString error;
    if (!WriteEventWorksheet(file, *events, &error))
        ShowErrorAndAbort(error);
}
