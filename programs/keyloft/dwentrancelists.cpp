/*
 * Keeps controllers in two list widgets, and the widgets themselves are the state: queries read
 * the records back out of the items. ResetToPublic and Clear replace the contents, while Authorise
 * and the buttons move existing items across, and every such change ends by refreshing the two
 * counts. Buttons and double clicks all lead to Move, the one place that checks FMovable and emits
 * Changed; filling the lists or calling Authorise does neither. Items carry bare record pointers,
 * so the lists must be cleared or refilled before the records are destroyed.
 */
#include "dwentrancelists.h"

#include "access_strings.h"
#include "dwrecords.h"
#include "guardedslot.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Counterpart of NewItem: the pointer was stored as void * under Qt::UserRole, so the cast back
// holds only for items that NewItem made.
TDRDeviceItem *DeviceOf(const QListWidgetItem *item)
{
    return static_cast<TDRDeviceItem *>(item->data(Qt::UserRole).value<void *>());
}
}  // namespace

TDWEntranceLists::TDWEntranceLists(QWidget *parent) : QWidget(parent)
{
    auto list = [this](const char *name) {
        auto *l = new QListWidget(this);
        l->setObjectName(QLatin1String(name));
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        l->setMinimumWidth(150);
        return l;
    };
    LV_AuthEntrances = list("LV_AuthEntrances");
    LV_UnAuthEntrances = list("LV_UnAuthEntrances");
    auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    Label_Auth = label("Label_Auth");
    Label_UnAuth = label("Label_UnAuth");
    Label_AuthorizedCount = label("Label_AuthorizedCount");
    Label_UnAuthorizedCount = label("Label_UnAuthorizedCount");
    auto button = [this](const char *name, const char *text) {
        auto *b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        b->setFixedWidth(48);
        // Inside a dialog, push buttons are auto-default, so Enter could otherwise press one of
        // these and move entrances.
        b->setAutoDefault(false);
        return b;
    };
    Btn_AddAll = button("Btn_AddAll", "<<");
    Btn_Add = button("Btn_Add", "<");
    Btn_Remove = button("Btn_Remove", ">");
    Btn_RemoveAll = button("Btn_RemoveAll", ">>");

    // Three columns: authorised list, buttons, unauthorised list. The arrows on the buttons rely
    // on this order, since "<" points at the authorised side.
    auto *g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    auto *authHead = new QHBoxLayout;
    authHead->addWidget(Label_Auth);
    authHead->addStretch();
    authHead->addWidget(Label_AuthorizedCount);
    auto *unauthHead = new QHBoxLayout;
    unauthHead->addWidget(Label_UnAuth);
    unauthHead->addStretch();
    unauthHead->addWidget(Label_UnAuthorizedCount);
    g->addLayout(authHead, 0, 0);
    g->addLayout(unauthHead, 0, 2);
    g->addWidget(LV_AuthEntrances, 1, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {Btn_AddAll, Btn_Add, Btn_Remove, Btn_RemoveAll})
        buttons->addWidget(b);
    buttons->addStretch();
    g->addLayout(buttons, 1, 1);
    g->addWidget(LV_UnAuthEntrances, 1, 2);

    Connect(Btn_AddAll, &QPushButton::clicked, this, &TDWEntranceLists::AddAll);
    Connect(Btn_Add, &QPushButton::clicked, this, &TDWEntranceLists::AddSelected);
    Connect(Btn_Remove, &QPushButton::clicked, this, &TDWEntranceLists::RemoveSelected);
    Connect(Btn_RemoveAll, &QPushButton::clicked, this, &TDWEntranceLists::RemoveAll);
    // Other rows may still be selected at a double click, so the selection is cut down to this one
    // item before AddSelected moves whatever is selected.
    Connect(LV_UnAuthEntrances, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        LV_UnAuthEntrances->clearSelection();
        item->setSelected(true);
        AddSelected();
    });
    Connect(LV_AuthEntrances, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        LV_AuthEntrances->clearSelection();
        item->setSelected(true);
        RemoveSelected();
    });
    ApplyLanguage();
    UpdateCounts();
}

void TDWEntranceLists::ApplyLanguage()
{
    Label_Auth->setText(APP_DW_Label_AuthorizedEntrances);
    Label_UnAuth->setText(APP_DW_Label_NoAuthorizedEntrances);
}

// The new item belongs to nobody until a list takes it with addItem. Its text is set once here, so
// a controller renamed later shows its new name only after a refill.
QListWidgetItem *TDWEntranceLists::NewItem(TDRDeviceItem *device)
{
    auto *item = new QListWidgetItem(device->FDeviceName);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(device)));
    return item;
}

QList<TDRDeviceItem *> TDWEntranceLists::Items(const QListWidget *list)
{
    QList<TDRDeviceItem *> out;
    for (int i = 0; i < list->count(); ++i)
        out << DeviceOf(list->item(i));
    return out;
}

void TDWEntranceLists::Clear()
{
    LV_AuthEntrances->clear();
    LV_UnAuthEntrances->clear();
    UpdateCounts();
}

// Deletes the old items but not their records, then splits the devices by their flag: A public, B
// not, C public gives A, C on the left and B on the right. It works while moving is switched off.
void TDWEntranceLists::ResetToPublic(const QList<TDRDeviceItem *> &devices)
{
    LV_AuthEntrances->clear();
    LV_UnAuthEntrances->clear();
    for (TDRDeviceItem *d : devices)
        (d->FPublicEntrance ? LV_AuthEntrances : LV_UnAuthEntrances)->addItem(NewItem(d));
    UpdateCounts();
}

// Each controller goes in at row 0, so authorising 1 and then 2 leaves 2 above 1. The search stops
// at the first match, because taking an item out shifts the rows behind it.
void TDWEntranceLists::Authorise(const QString &deviceID)
{
    for (int i = 0; i < LV_UnAuthEntrances->count(); ++i)
        if (DeviceOf(LV_UnAuthEntrances->item(i))->FDeviceID == deviceID) {
            // takeItem gives up ownership and insertItem takes it over, so the same item moves and
            // its record pointer stays with it.
            LV_AuthEntrances->insertItem(0, LV_UnAuthEntrances->takeItem(i));
            UpdateCounts();
            return;
        }
}

QList<TDRDeviceItem *> TDWEntranceLists::Authorised() const
{
    return Items(LV_AuthEntrances);
}

QList<TDRDeviceItem *> TDWEntranceLists::Unauthorised() const
{
    return Items(LV_UnAuthEntrances);
}

// Compares IDs, not pointers, so the answer does not depend on which record object the caller
// holds.
bool TDWEntranceLists::IsAuthorised(const QString &deviceID) const
{
    for (TDRDeviceItem *d : Authorised())
        if (d->FDeviceID == deviceID)
            return true;
    return false;
}

// The index advances only past items that stay, because takeItem closes the gap. With A, B, C and
// A, B selected, i is 0 for A, still 0 for B, and then steps over C. Changed is emitted even when
// nothing was selected.
void TDWEntranceLists::Move(QListWidget *from, QListWidget *to, bool all)
{
    if (!FMovable)
        return;
    // Moved items keep their order and go to the end of the other list.
    for (int i = 0; i < from->count();) {
        if (all || from->item(i)->isSelected()) {
            QListWidgetItem *item = from->takeItem(i);
            item->setSelected(false);
            to->addItem(item);
        } else {
            ++i;
        }
    }
    UpdateCounts();
    emit Changed();
}

void TDWEntranceLists::AddAll()
{
    Move(LV_UnAuthEntrances, LV_AuthEntrances, true);
}

void TDWEntranceLists::AddSelected()
{
    Move(LV_UnAuthEntrances, LV_AuthEntrances, false);
}

void TDWEntranceLists::RemoveSelected()
{
    Move(LV_AuthEntrances, LV_UnAuthEntrances, false);
}

void TDWEntranceLists::RemoveAll()
{
    Move(LV_AuthEntrances, LV_UnAuthEntrances, true);
}

// Disabling the buttons does not stop double clicks on the lists; the flag does, as Move tests it.
void TDWEntranceLists::SetMovable(bool on)
{
    FMovable = on;
    for (QPushButton *b : {Btn_AddAll, Btn_Add, Btn_Remove, Btn_RemoveAll})
        b->setEnabled(on);
}

void TDWEntranceLists::UpdateCounts()
{
    Label_AuthorizedCount->setText(QString::number(LV_AuthEntrances->count()));
    Label_UnAuthorizedCount->setText(QString::number(LV_UnAuthEntrances->count()));
}
