/*
 * Runs the console in which access cards are listed, edited, authorised for entrances and saved.
 * Query_Card holds the list, and Query_CardPass and Query_CardDelete hold the current card's
 * entrances and pending deletes; all three keep their changes in memory until ApplyCardChanges
 * writes them in one transaction. A save runs from SaveCard through Query_Card's BeforePost, which
 * checks the card and calls BuildCardChanges, to ApplyCardChanges. FPostMode, FAuthorised and
 * FChangeList carry the state between these steps. Outside an edit, ScrollTimer compares the
 * current card with FLastCardID and loads the detail when they differ.
 */
#include "dwcardconsoleform.h"

#include "gridcolumns.h"
#include "dwcardfileforms.h"
#include "guardedslot.h"

#include "access_strings.h"
#include "appmessage.h"
#include "basedbforms.h"
#include "datasetmodel.h"
#include "dbcontrols.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwcounters.h"
#include "dwservices.h"
#include "dwformhelpers.h"
#include "dwentrancelists.h"
#include "filterform.h"
#include "findform.h"
#include "framework_strings.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "myapplication.h"
#include "sysuser.h"
#include "toolbaroverflow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QSet>
#include <QVBoxLayout>

namespace {
// These are the stored values of CardType; the translated text goes into CardType2. The tests
// below compare with kUser, so any other value is handled as a control card.
const QString kUser = QStringLiteral("User");
const QString kControl = QStringLiteral("Control");
constexpr int kCardNoLength = TDW_BizObject::kCardNoLength;

// Wraps the join in a subquery because a WHERE clause cannot name an alias such as AddOperatorName
// at the level that defines it. The condition is inserted as text and its values travel in Params.
// With "RoomNo = ?" and 100 the statement ends in "q WHERE RoomNo = ? ORDER BY CardNo LIMIT 100";
// a limit of 0 leaves all rows in.
QString CardSQL(const QString &where, int limit)
{
    // The operator's name comes with the card; the filter's condition
    // names the columns as the list shows them.
    QString sql = QStringLiteral(
        "SELECT * FROM (SELECT c.*, u.UserName AS AddOperatorName FROM View_DW_Card c LEFT JOIN SYS_User u "
        "ON u.UserID = c.AddOperator) q");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY CardNo");
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

TField *F(const TMyADODataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name));
}

// The order is part of the stored format: entry i is character i of PassRuleStr, and check box i
// shows the same field.
const char *const kRuleFields[6] = {"PassRule1", "PassRule2", "PassRule3",
                                    "PassRule4", "PassRule5", "PassRule6"};

// Copies the card values a pass row or pending delete keeps of its card.
void CopyCardValues(const TMyADODataSet &from, TMyADODataSet &to)
{
    // Both data sets need all of these fields. DeviceID, and for a pass row also CardID, are left
    // to the caller.
    for (const char *f : {"CardNo", "CardType", "RoomNo", "PassRuleStr"})
        F(to, f)->SetValue(F(from, f)->Value());
    for (const char *f : kRuleFields)
        F(to, f)->SetValue(F(from, f)->Value());
}

QToolButton *ToolButton(QToolBar *bar, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(52);
    // A widget in a QToolBar is shown and hidden through the action that addWidget returns, so the
    // action is kept on the button for code that has only the button.
    b->setProperty("toolAction", QVariant::fromValue(bar->addWidget(b)));
    return b;
}

// Adapts a function without a result to RunGuarded, which is given a function returning bool.
void Guarded(const std::function<void()> &f)
{
    RunGuarded([&] {
        f();
        return true;
    });
}
}  // namespace

// A name with a space or comma is put in quotes so that the comma-separated list stays readable:
// Gate and Main Door become Gate,"Main Door" after the message and a colon.
QString DownloadFailText(const QStringList &deviceNames)
{
    QStringList quoted;
    for (const QString &n : deviceNames)
        quoted << (n.contains(QLatin1Char(' ')) || n.contains(QLatin1Char(','))
                       ? QLatin1Char('"') + n + QLatin1Char('"')
                       : n);
    return APP_DW_Error_DownloadCardFail + QStringLiteral(": ") + quoted.join(QLatin1Char(','));
}

// The data sets come first because the controls are bound to Query_Card while the window is built.
// ApplyLanguage and UpdateButtons then need the finished buttons and menus. The list itself stays
// closed until Init.
TDW_CardConsoleForm::TDW_CardConsoleForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_CardConsoleForm"));
    resize(1000, 640);
    BuildDataSets();
    BuildWindow();
    ApplyLanguage();
    UpdateButtons();
}

TDW_CardConsoleForm::~TDW_CardConsoleForm()
{
    // The order matters: the timer must not load a detail any more, the entrance lists let go of
    // the records in FDevList before these are deleted, and the models go before the data sets
    // they read, which are destroyed with the members.
    ScrollTimer->stop();
    Entrances->Clear();
    delete CardModel;
    delete CardPassModel;
    delete NewCardModel;
    CardModel = CardPassModel = NewCardModel = nullptr;
    qDeleteAll(FDevList);
}

void TDW_CardConsoleForm::BuildDataSets()
{
    TMyADOConnection *db = FormConnection(nullptr);
    // The batch lock type holds posted changes in memory until ApplyUpdates or CancelBatch. With
    // AutoGenKey a new row has its key right after Append, which NewCard uses to open the detail.
    auto batch = [db](const QString &key) {
        auto ds = std::make_unique<TMyADODataSet>(db);
        ds->LockType = TLockType::ltBatchOptimistic;
        ds->KeyFieldName = key;
        ds->AutoGenKey = true;
        return ds;
    };
    Query_Card = batch(QStringLiteral("CardID"));
    Query_Card->SQL = CardSQL(QString(), 0);
    // The rows are read through a view and a join, while changes are written to the base table
    // only.
    Query_Card->ApplyType = TMyDatasetApplyType::atView;
    Query_Card->BaseTable = QStringLiteral("DW_Card");
    // Set here rather than once, because FilterCards and ClearFilter close the list and open it
    // again, and the titles and field handlers have to be in place after each opening.
    Query_Card->AfterOpen = [this](TMyADODataSet &ds) {
        ds.SetDisplayLabels({{"CardNo", APP_DW_Field_CardNo},
                             {"Remark", APP_DW_Field_Remark},
                             {"CardPerson", APP_DW_Field_CardPerson},
                             {"CardType2", APP_DW_Field_CardType},
                             {"RoomNo", APP_DW_Field_RoomNo},
                             {"Downloaded", APP_DW_Field_Downloaded},
                             {"AddTime", APP_DW_Field_AddedTime},
                             {"CusCardTypeName", APP_DW_Field_CardType2},
                             {"AddOperatorName", APP_DW_Field_Operator}});
        SetYesNo(F(ds, "Downloaded"));
        // Only a new card's number can be typed: the controllers and the
        // pass rows know a card by it.
        F(ds, "CardNo")->EditReadOnly = true;
        // Keeps the end of a long number: 001234567890 becomes 34567890. A change event raised by
        // the correction itself finds eight characters and does nothing.
        F(ds, "CardNo")->OnChange = [](TField *f) {
            const QString text = f->AsString();
            if (text.size() > kCardNoLength)
                f->SetAsString(text.right(kCardNoLength));
        };
        F(ds, "CardType")->OnChange = [this](TField *) { ShowPassRuleBox(); };
    };
    // Runs inside Append, so NewCard has to fill the FSave values before it appends.
    // KeepCardInEdit appends too and then writes the saved values over these defaults.
    Query_Card->OnNewRecord = [this](TMyADODataSet &ds) {
        F(ds, "Downloaded")->SetAsInteger(0);
        F(ds, "AddTime")->SetValue(QDateTime::currentDateTime());
        const bool remember = Chk_RememberLast->isChecked();
        // A user card is the default, also when remembering is on but there was no card to
        // remember.
        F(ds, "CardType")->SetAsString(remember && !FSaveCardType.isEmpty() ? FSaveCardType : kUser);
        if (!remember)
            return;
        // The remembered 010000 ticks PassRule2 only; an empty string gives 0 for all six.
        for (int i = 0; i < 6; ++i)
            F(ds, kRuleFields[i])->SetAsInteger(FSavePassRuleStr.mid(i, 1) == QLatin1String("1") ? 1 : 0);
        if (!FSavePassRuleStr.isEmpty())
            F(ds, "PassRuleStr")->SetAsString(FSavePassRuleStr);
        if (!FSaveRoomNo.isEmpty())
            F(ds, "RoomNo")->SetAsString(FSaveRoomNo);
        if (!FSavePerson.isEmpty())
            F(ds, "CardPerson")->SetAsString(FSavePerson);
        if (!FSaveRemark.isEmpty())
            F(ds, "Remark")->SetAsString(FSaveRemark);
        if (FSaveCusCardTypeIndex >= 0)
            F(ds, "CusCardtype")->SetAsString(FSaveCusCardType);
    };
    // Checks and completes the card before it is posted. All refusals come before
    // BuildCardChanges, so a refused card leaves the pass rows and the pending deletes as they
    // were and stays in edit.
    Query_Card->BeforePost = [this](TMyADODataSet &ds) {
        // While FIsInternalEdit is set, a post passes without these checks and leaves FPostMode,
        // FAuthorised and FChangeList alone.
        if (FIsInternalEdit)
            return;
        const bool inserting = ds.State() == TDataSetState::dsInsert;
        if (ds.FieldText("CardType") != kUser) {
            F(ds, "CardType2")->SetAsString(APP_DW_Label_ControlCard);
            F(ds, "RoomNo")->Clear();
            QString rules;
            // Builds the string from the six flags in field order: rules 1 and 3 ticked give
            // 101000.
            for (const char *f : kRuleFields)
                rules += F(ds, f)->AsInteger() != 0 ? QLatin1Char('1') : QLatin1Char('0');
            AbortIfRefused(TDW_BizObject::PassRuleStrProblem(rules));
            F(ds, "PassRuleStr")->SetAsString(rules);
        } else {
            F(ds, "CardType2")->SetAsString(APP_DW_Label_UserCard);
            // A user card holds none of the rules, stored as every other
            // writer of cards stores it (an import, a card read from a
            // controller): not set rather than empty.
            for (const char *f : kRuleFields)
                F(ds, f)->SetAsInteger(0);
            F(ds, "PassRuleStr")->Clear();
            // A user card always gets a room, so an empty one is stored as 0000. A control card
            // has its room cleared above.
            if (ds.FieldText("RoomNo").isEmpty())
                F(ds, "RoomNo")->SetAsString(QStringLiteral("0000"));
        }
        const QString cardNo = ds.FieldText("CardNo").trimmed();
        // The card's own key goes along so that an edited card is not reported as a duplicate of
        // itself.
        CheckCardNo(cardNo, ds.FieldText("CardID"));
        if (ds.FieldText("CardNo") != cardNo)
            F(ds, "CardNo")->SetAsString(cardNo);
        CheckRoomNo(ds.FieldText("RoomNo"));
        // The choice is fixed here; BuildCardChanges compares it with the stored pass rows. The
        // records still belong to FDevList.
        FAuthorised = Entrances->Authorised();
        if (FAuthorised.isEmpty())
            ShowErrorAndAbort(APP_DW_Error_SelectEntrance);
        // Must be set before BuildCardChanges, which goes through the existing pass rows only for
        // an edit. ApplyCardChanges and RecordNewCard read it after the post.
        FPostMode = inserting ? QStringLiteral("Insert") : QStringLiteral("Edit");
        BuildCardChanges();
        // This name and the operator's name below are joined columns. They are filled by hand so
        // that the list shows them without being read again.
        F(ds, "CusCardTypeName")
            ->SetAsString(ds.FieldText("CusCardtype").isEmpty() ? QString() : CB_CusCardType->currentText());
        if (inserting) {
            const TUser *user = MyApp().User();
            F(ds, "AddOperator")->SetAsString(user ? QString::fromLatin1(user->UserID) : QString());
            F(ds, "AddOperatorName")->SetAsString(user ? user->UserName : QString());
            F(ds, "AddTime")->SetValue(QDateTime::currentDateTime());
        }
    };

    Query_CardPass = batch(QStringLiteral("DetailID"));
    Query_CardPass->SQL = QStringLiteral(
        "SELECT p.*, d.DeviceName FROM DW_CardPass p LEFT JOIN DW_Device d ON d.DeviceID = p.DeviceID "
        "WHERE p.CardID = ? ORDER BY d.IntIP, p.DeviceID");
    Query_CardPass->ApplyType = TMyDatasetApplyType::atView;
    Query_CardPass->BaseTable = QStringLiteral("DW_CardPass");
    Query_CardPass->AfterOpen = [](TMyADODataSet &ds) {
        F(ds, "DeviceName")->DisplayLabel = APP_DW_Field_DeviceName;
        F(ds, "Downloaded")->DisplayLabel = APP_DW_Field_Downloaded;
        SetYesNo(F(ds, "Downloaded"));
    };
    // Pending deletes are looked up by card number, not by CardID, since the number is what a
    // controller knows a card by.
    Query_CardDelete = batch(QStringLiteral("DetailID"));
    Query_CardDelete->SQL = QStringLiteral("SELECT * FROM DW_DeleteCard WHERE CardNo = ?");
    Query_CardDelete->UpdateTable = QStringLiteral("DW_DeleteCard");

    // Has no SQL: it lives in memory and lists the cards added while this window is open.
    // RecordNewCard fills it.
    Query_NewCard = std::make_unique<TMyADODataSet>(db);
    Query_NewCard->AddField<TMyStringField>(QStringLiteral("CardID"), 10)->Visible = false;
    Query_NewCard->AddField<TMyStringField>(QStringLiteral("CardNo"), 10)->DisplayLabel = APP_DW_Field_CardNo;
    Query_NewCard->AddField<TMyWideStringField>(QStringLiteral("CardPerson"), 50)->DisplayLabel =
        APP_DW_Field_CardPerson;
    Query_NewCard->AddField<TMyWideStringField>(QStringLiteral("CardType2"), 50)->DisplayLabel =
        APP_DW_Field_CardType;
    Query_NewCard->CreateDataSet();
}

// Creates the controls, binds them to the data sets and connects them. Texts are left to
// ApplyLanguage, which finds some entries by name or position, so object names and the order of
// menu entries matter.
void TDW_CardConsoleForm::BuildWindow()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    auto *bar = new QToolBar(BKPanel);
    bar->setObjectName(QStringLiteral("ToolBar"));
    Btn_ToolBar_New = ToolButton(bar, "Btn_ToolBar_New");
    Btn_ToolBar_Edit = ToolButton(bar, "Btn_ToolBar_Edit");
    Btn_ToolBar_Delete = ToolButton(bar, "Btn_ToolBar_Delete");
    Btn_ToolBar_Save = ToolButton(bar, "Btn_ToolBar_Save");
    Btn_ToolBar_Cancel = ToolButton(bar, "Btn_ToolBar_Cancel");
    bar->addSeparator();
    Btn_ToolBar_Find = ToolButton(bar, "Btn_ToolBar_Find");
    Btn_ToolBar_Filter = ToolButton(bar, "Btn_ToolBar_Filter");
    Btn_ToolBar_Filter->setCheckable(true);
    // A click on the button opens the filter, while its arrow opens the menu with the entry that
    // clears it.
    Btn_ToolBar_Filter->setPopupMode(QToolButton::MenuButtonPopup);
    Btn_ToolBar_Filter->setMinimumWidth(70);
    auto *filterMenu = new QMenu(Btn_ToolBar_Filter);
    Btn_ToolBar_ClearFilter = filterMenu->addAction(QString());
    Btn_ToolBar_ClearFilter->setObjectName(QStringLiteral("Btn_ToolBar_ClearFilter"));
    Btn_ToolBar_Filter->setMenu(filterMenu);
    bar->addSeparator();
    Btn_ToolBar_First = ToolButton(bar, "Btn_ToolBar_First");
    Btn_ToolBar_Prior = ToolButton(bar, "Btn_ToolBar_Prior");
    Btn_ToolBar_Next = ToolButton(bar, "Btn_ToolBar_Next");
    Btn_ToolBar_Last = ToolButton(bar, "Btn_ToolBar_Last");
    bar->addSeparator();
    Btn_ToolBar_Download = ToolButton(bar, "Btn_ToolBar_Download");
    Btn_ToolBar_AddAuthorize = ToolButton(bar, "Btn_ToolBar_AddAuthorize");
    Btn_ToolBar_OverlayAuthorize = ToolButton(bar, "Btn_ToolBar_OverlayAuthorize");
    Btn_ToolBar_Event = ToolButton(bar, "Btn_ToolBar_Event");
    Btn_ToolBar_Import = ToolButton(bar, "Btn_ToolBar_Import");
    Btn_ToolBar_Export = ToolButton(bar, "Btn_ToolBar_Export");
    Btn_ToolBar_Refresh = ToolButton(bar, "Btn_ToolBar_Refresh");

    // ---- card fields
    auto *fields = new QWidget(BKPanel);
    auto *g = new QGridLayout(fields);
    g->setContentsMargins(6, 4, 6, 4);
    auto label = [fields](const char *name) {
        auto *l = new QLabel(fields);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [this, fields](const char *name, const char *field, int maxLength) {
        auto *e = new TDBLineEdit(fields);
        e->setObjectName(QLatin1String(name));
        e->SetField(Query_Card.get(), QLatin1String(field));
        e->setMaxLength(maxLength);
        // The event filter turns Enter into a move to the next field; the combo boxes and rule
        // boxes below get it as well.
        e->installEventFilter(this);
        return e;
    };
    Label_CardNo = label("Label_CardNo");
    Label_CardPerson = label("Label_CardPerson");
    Label_Remark = label("Label_Remark");
    Label_RoomNo = label("Label_RoomNo");
    Label_CardType = label("Label_CardType");
    Label_CardType2 = label("Label_CardType2");
    // A reader may type more than eight characters; the field keeps the last eight.
    Edit_CardNo = edit("Edit_CardNo", "CardNo", 20);
    Edit_CardPerson = edit("Edit_CardPerson", "CardPerson", 50);
    Edit_Remark = edit("Edit_Remark", "Remark", 50);
    Edit_RoomNo = edit("Edit_RoomNo", "RoomNo", 10);
    CB_CardType = new TDBComboBox(fields);
    CB_CardType->setObjectName(QStringLiteral("CB_CardType"));
    CB_CardType->SetField(Query_Card.get(), QStringLiteral("CardType"));
    CB_CardType->installEventFilter(this);
    CB_CusCardType = new TDBComboBox(fields);
    CB_CusCardType->setObjectName(QStringLiteral("CB_CusCardType"));
    CB_CusCardType->SetField(Query_Card.get(), QStringLiteral("CusCardtype"));
    CB_CusCardType->installEventFilter(this);
    g->addWidget(Label_CardNo, 0, 0);
    g->addWidget(Edit_CardNo, 0, 1);
    g->addWidget(Label_CardPerson, 0, 2);
    g->addWidget(Edit_CardPerson, 0, 3);
    g->addWidget(Label_Remark, 0, 4);
    g->addWidget(Edit_Remark, 0, 5);
    g->addWidget(Label_RoomNo, 1, 0);
    g->addWidget(Edit_RoomNo, 1, 1);
    g->addWidget(Label_CardType, 1, 2);
    g->addWidget(CB_CardType, 1, 3);
    g->addWidget(Label_CardType2, 1, 4);
    g->addWidget(CB_CusCardType, 1, 5);
    GB_PassRule = new QGroupBox(fields);
    GB_PassRule->setObjectName(QStringLiteral("GB_PassRule"));
    auto *rl = new QHBoxLayout(GB_PassRule);
    for (int i = 0; i < 6; ++i) {
        Chk_Rule[i] = new TDBCheckBox(GB_PassRule);
        Chk_Rule[i]->setObjectName(QStringLiteral("Chk_Rule%1").arg(i + 1));
        Chk_Rule[i]->SetField(Query_Card.get(), QLatin1String(kRuleFields[i]));
        Chk_Rule[i]->installEventFilter(this);
        rl->addWidget(Chk_Rule[i]);
    }
    g->addWidget(GB_PassRule, 2, 0, 1, 6);
    auto *checks = new QHBoxLayout;
    Chk_RememberLast = new QCheckBox(fields);
    Chk_RememberLast->setObjectName(QStringLiteral("Chk_RememberLast"));
    Chk_BatchMode = new QCheckBox(fields);
    Chk_BatchMode->setObjectName(QStringLiteral("Chk_BatchMode"));
    Chk_AutoDownload = new QCheckBox(fields);
    Chk_AutoDownload->setObjectName(QStringLiteral("Chk_AutoDownload"));
    for (QCheckBox *c : {Chk_RememberLast, Chk_BatchMode, Chk_AutoDownload})
        checks->addWidget(c);
    checks->addStretch();
    g->addLayout(checks, 3, 0, 1, 6);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setColumnStretch(5, 1);

    // ---- pager
    MPager = new QTabWidget(BKPanel);
    MPager->setObjectName(QStringLiteral("MPager"));
    Page_Detail = new QWidget;
    Page_Detail->setObjectName(QStringLiteral("Page_Detail"));
    Page_Browse = new QWidget;
    Page_Browse->setObjectName(QStringLiteral("Page_Browse"));
    MPager->addTab(Page_Detail, QString());
    MPager->addTab(Page_Browse, QString());
    Entrances = new TDWEntranceLists(Page_Detail);
    auto *dl = new QVBoxLayout(Page_Detail);
    dl->addWidget(Entrances);
    // The model is passed as a reference to the member pointer, so one helper creates the view and
    // sets CardModel, CardPassModel or NewCardModel.
    auto grid = [this](QWidget *parent, const char *name, TMyADODataSet *ds, TDataSetTableModel *&model) {
        auto *v = new QTableView(parent);
        v->setObjectName(QLatin1String(name));
        model = new TDataSetTableModel(ds, this, false);
        v->setModel(model);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->verticalHeader()->hide();
        v->horizontalHeader()->setStretchLastSection(true);
        return v;
    };
    Grid_Card = grid(Page_Browse, "Grid_Card", Query_Card.get(), CardModel);
    // Several cards can be selected, which the delete button and GetSelCardNos make use of.
    Grid_Card->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One line a card: the columns widen to their texts instead.
    Grid_Card->setWordWrap(false);
    CardModel->SetColumns({QStringLiteral("CardNo"), QStringLiteral("Remark"), QStringLiteral("CardPerson"),
                           QStringLiteral("CardType2"), QStringLiteral("RoomNo"),
                           QStringLiteral("Downloaded"), QStringLiteral("AddTime"),
                           QStringLiteral("CusCardTypeName"), QStringLiteral("AddOperatorName")});
    auto *bl = new QVBoxLayout(Page_Browse);
    bl->addWidget(Grid_Card);

    auto *side = new QWidget(BKPanel);
    side->setFixedWidth(260);
    auto *sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);
    Label_CardPass = new QLabel(side);
    Grid_CardPass = grid(side, "Grid_CardPass", Query_CardPass.get(), CardPassModel);
    Grid_CardPass->setSelectionMode(QAbstractItemView::SingleSelection);
    CardPassModel->SetColumns({QStringLiteral("DeviceName"), QStringLiteral("Downloaded")});
    Label_NewCards = new QLabel(side);
    Grid_NewCard = grid(side, "Grid_NewCard", Query_NewCard.get(), NewCardModel);
    sl->addWidget(Label_CardPass);
    sl->addWidget(Grid_CardPass, 1);
    sl->addWidget(Label_NewCards);
    sl->addWidget(Grid_NewCard, 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(MPager, 1);
    middle->addWidget(side);
    StatusPanel = new QLabel(BKPanel);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(2, 2, 2, 2);
    v->setMenuBar(MainMenu);
    v->addWidget(bar);
    v->addWidget(fields);
    v->addLayout(middle, 1);
    v->addWidget(StatusPanel);

    // ---- menus: each entry stands for its button, and shows its state
    MM_Data = MainMenu->addMenu(QString());
    MM_Function = MainMenu->addMenu(QString());
    MM_Help = MainMenu->addMenu(QString());
    // The suffix _Menu ties an entry to its button: ApplyLanguage compares the names to give both
    // the same text.
    for (QToolButton *b : {Btn_ToolBar_New, Btn_ToolBar_Edit, Btn_ToolBar_Delete, Btn_ToolBar_Save,
                           Btn_ToolBar_Cancel, Btn_ToolBar_Find, Btn_ToolBar_Filter, Btn_ToolBar_First,
                           Btn_ToolBar_Prior, Btn_ToolBar_Next, Btn_ToolBar_Last})
        AddButtonEntry(MM_Data, b)->setObjectName(b->objectName() + "_Menu");
    MM_Data->addSeparator();
    // Has to remain the last entry of this menu, because ApplyLanguage sets the exit text on the
    // last action.
    QAction *exit = MM_Data->addAction(QString(), this, GuardedSlot([this] { reject(); }));
    exit->setObjectName(QStringLiteral("MM_Data_Exit"));
    for (QToolButton *b : {Btn_ToolBar_Download, Btn_ToolBar_AddAuthorize, Btn_ToolBar_OverlayAuthorize,
                           Btn_ToolBar_Event, Btn_ToolBar_Import, Btn_ToolBar_Export, Btn_ToolBar_Refresh})
        AddButtonEntry(MM_Function, b)->setObjectName(b->objectName() + "_Menu");
    MM_Help->addAction(QString())->setObjectName(QStringLiteral("MM_Help_Content"));
    MM_Help->addAction(QString())->setObjectName(QStringLiteral("MM_Help_About"));

    ScrollTimer = new QTimer(this);
    // The interval limits how often the detail is loaded during fast scrolling: the timer looks
    // every 50 ms and loads only the card that is current then.
    ScrollTimer->setInterval(50);

    auto on = [this](QToolButton *b, void (TDW_CardConsoleForm::*f)()) {
        Connect(b, &QToolButton::clicked, this, [this, f] { (this->*f)(); });
    };
    on(Btn_ToolBar_New, &TDW_CardConsoleForm::NewCard);
    on(Btn_ToolBar_Edit, &TDW_CardConsoleForm::EditCard);
    on(Btn_ToolBar_Save, &TDW_CardConsoleForm::SaveCard);
    on(Btn_ToolBar_Cancel, &TDW_CardConsoleForm::CancelCard);
    on(Btn_ToolBar_Find, &TDW_CardConsoleForm::FindCard);
    on(Btn_ToolBar_Filter, &TDW_CardConsoleForm::FilterCards);
    on(Btn_ToolBar_Download, &TDW_CardConsoleForm::DownloadCurrCard);
    on(Btn_ToolBar_AddAuthorize, &TDW_CardConsoleForm::AddAuthorize);
    on(Btn_ToolBar_OverlayAuthorize, &TDW_CardConsoleForm::OverlayAuthorize);
    on(Btn_ToolBar_Event, &TDW_CardConsoleForm::ShowCardEvents);
    on(Btn_ToolBar_Refresh, &TDW_CardConsoleForm::RefreshCards);
    on(Btn_ToolBar_Export, &TDW_CardConsoleForm::ExportCards);
    on(Btn_ToolBar_Import, &TDW_CardConsoleForm::ImportCards);
    Connect(Btn_ToolBar_Delete, &QToolButton::clicked, this, [this] {
        // Selected rows in the list take precedence; without a selection the current card is
        // deleted.
        Guarded([this] {
            if (!Grid_Card->selectionModel()->selectedRows().isEmpty())
                DeleteSelCards();
            else
                DeleteCurrCard();
        });
    });
    Connect(Btn_ToolBar_ClearFilter, &QAction::triggered, this, [this] { ClearFilter(); });
    // These buttons move the data set only. The grid follows through DataSetChanged, and the
    // detail through ScrollTimer.
    auto move = [this](QToolButton *b, void (TMyADODataSet::*f)()) {
        Connect(b, &QToolButton::clicked, this, [this, f] { (Query_Card.get()->*f)(); });
    };
    move(Btn_ToolBar_First, &TMyADODataSet::First);
    move(Btn_ToolBar_Prior, &TMyADODataSet::Prior);
    move(Btn_ToolBar_Next, &TMyADODataSet::Next);
    move(Btn_ToolBar_Last, &TMyADODataSet::Last);
    Connect(ScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTimer(); });
    // Columns sized while the list was empty (or before a reload) would cut
    // the texts that came since.
    Connect(CardModel, &QAbstractItemModel::modelReset, this, [this] { FitGridColumns(Grid_Card); });
    Connect(CardModel, &TDataSetTableModel::DataSetChanged, this, [this] {
        // Record numbers start at 1 and grid rows at 0, so record 5 is row 4. Comparing first
        // keeps this handler and the currentRowChanged handler below from answering each other
        // without end.
        if (Query_Card->Active() && Query_Card->RecNo() > 0 &&
            Grid_Card->currentIndex().row() != Query_Card->RecNo() - 1)
            Grid_Card->setCurrentIndex(CardModel->index(Query_Card->RecNo() - 1, 0));
        UpdateButtons();
    });
    Connect(Grid_Card->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) {
                // While a card is being edited the grid must not move the data set, since that
                // would leave the record in edit.
                if (cur.isValid() && Query_Card->Active() && !Editing() &&
                    Query_Card->RecNo() != cur.row() + 1)
                    Query_Card->SetRecNo(cur.row() + 1);
            });
    Connect(Grid_Card, &QTableView::doubleClicked, this, [this] { MPager->setCurrentWidget(Page_Detail); });
    Connect(MPager, &QTabWidget::currentChanged, this, [this](int index) {
        // setCurrentWidget below raises this signal again; the flag keeps that inner call from
        // doing anything.
        if (FChangingPage)
            return;
        if (Editing() && MPager->widget(index) != Page_Detail) {
            // No page change while a card is being edited.
            FChangingPage = true;
            MPager->setCurrentWidget(Page_Detail);
            FChangingPage = false;
        }
        // Asks the pager instead of using index, because the page may just have been switched
        // back. The new-card list is shown beside the detail page only.
        const bool detail = MPager->currentWidget() == Page_Detail;
        Label_NewCards->setVisible(detail);
        Grid_NewCard->setVisible(detail);
    });
    Connect(Entrances, &TDWEntranceLists::Changed, this, [this] {
        // Moving an entrance is an edit of the card, as typing is.
        Guarded([this] {
            // During an edit nothing is to be done here, as BeforePost reads the final choice. The
            // methods that fill the lists block their signals, so only a move by the operator
            // starts an edit.
            if (Query_Card->Active() && !Editing() && !Query_Card->IsEmpty()) {
                if (CurrCardID() != FLastCardID)
                    LoadCardDetail();  // the lists showed another card: start from this one's
                else
                    EditCard();
            }
        });
    });
    Connect(Edit_CardNo, &QLineEdit::editingFinished, this, [this] {
        // Queued so that the save does not run inside the line edit's own signal, while the focus
        // is still changing.
        QMetaObject::invokeMethod(this, GuardedSlot([this] { CardNoLeft(); }), Qt::QueuedConnection);
    });
    MPager->setCurrentWidget(Page_Browse);
    Label_NewCards->hide();
    Grid_NewCard->hide();

    // Combo items and rule names.
    CB_CardType->SetValueList({kUser + QLatin1Char('=') + APP_DW_Label_UserCard,
                               kControl + QLatin1Char('=') + APP_DW_Label_ControlCard});
    // The first entry has an empty value and an empty text, which lets the operator leave the card
    // without a type.
    QStringList types{QStringLiteral("=")};
    auto cus = DWBiz().GetCusCardType();
    for (cus->First(); !cus->Eof(); cus->Next())
        types << cus->FieldText("TypeID") + QLatin1Char('=') + cus->FieldText("TypeName");
    CB_CusCardType->SetValueList(types);
    const QStringList rules = DWBiz().GetPassRuleList();
    // With fewer than six rule names the remaining boxes get a numbered text, for example Rule 5
    // for the fifth.
    for (int i = 0; i < 6; ++i)
        Chk_Rule[i]->setText(i < rules.size() ? rules[i] : QStringLiteral("Rule %1").arg(i + 1));
    GB_PassRule->hide();
}

// Sets all texts again and can be called at any time after BuildWindow. The table pairs each
// button with its text, and the same table serves the menu entries.
void TDW_CardConsoleForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_CardConsoleForm);
    const struct {
        QToolButton *Button;
        const QString &Text;
    } buttons[] = {{Btn_ToolBar_New, APP_Btn_New},
                   {Btn_ToolBar_Edit, APP_Btn_Edit},
                   {Btn_ToolBar_Delete, APP_Btn_Delete},
                   {Btn_ToolBar_Save, APP_Btn_Save},
                   {Btn_ToolBar_Cancel, APP_Btn_Cancel},
                   {Btn_ToolBar_Find, APP_Btn_Find},
                   {Btn_ToolBar_Filter, APP_Btn_Filter},
                   {Btn_ToolBar_First, APP_Btn_First},
                   {Btn_ToolBar_Prior, APP_Btn_Prior},
                   {Btn_ToolBar_Next, APP_Btn_Next},
                   {Btn_ToolBar_Last, APP_Btn_Last},
                   {Btn_ToolBar_Download, APP_DW_Btn_Download},
                   {Btn_ToolBar_AddAuthorize, APP_DW_Btn_AddAuthorize},
                   {Btn_ToolBar_OverlayAuthorize, APP_DW_Btn_OverlayAuthorize},
                   {Btn_ToolBar_Event, APP_DW_Btn_Event},
                   {Btn_ToolBar_Import, APP_DW_Btn_Import},
                   {Btn_ToolBar_Export, APP_DW_Btn_Export},
                   {Btn_ToolBar_Refresh, APP_DW_Btn_Refresh}};
    for (const auto &b : buttons)
        b.Button->setText(b.Text);
    // Entries without a matching button, such as the separator and the exit entry, keep their text
    // here.
    for (QAction *a : MM_Data->actions() + MM_Function->actions())
        for (const auto &b : buttons)
            if (a->objectName() == b.Button->objectName() + "_Menu")
                a->setText(b.Text);
    Btn_ToolBar_ClearFilter->setText(APP_DW_Btn_ClearFilter);
    MM_Data->setTitle(APP_Menu_Data);
    MM_Function->setTitle(APP_DW_Menu_Function);
    MM_Help->setTitle(APP_Menu_Help);
    MM_Data->actions().last()->setText(APP_Menu_Exit);
    MM_Help->actions().at(0)->setText(APP_Menu_Content);
    MM_Help->actions().at(1)->setText(APP_Menu_About);
    Label_CardNo->setText(APP_DW_Label_CardNo);
    Label_CardPerson->setText(APP_DW_Label_CardPerson);
    Label_Remark->setText(APP_DW_Label_Remark);
    Label_RoomNo->setText(APP_DW_Label_RoomNo);
    Label_CardType->setText(APP_DW_Label_CardType);
    Label_CardType2->setText(APP_DW_Label_CardType2);
    GB_PassRule->setTitle(APP_DW_Label_PassRule);
    Chk_RememberLast->setText(APP_DW_Label_RememberLast);
    Chk_BatchMode->setText(APP_DW_Label_BatchMode);
    Chk_AutoDownload->setText(APP_DW_Label_AutoDownload);
    MPager->setTabText(0, APP_Label_Detail);
    MPager->setTabText(1, APP_Label_Browse);
    Label_CardPass->setText(APP_DW_Label_AuthorizedEntrances);
    Label_NewCards->setText(APP_DW_Label_NewCardList);
    Entrances->ApplyLanguage();
}

// Opens the list before the detail, which takes its key from the current card, and starts the
// timer last, when FLastCardID already names that card.
void TDW_CardConsoleForm::Init()
{
    Query_Card->Open();
    CardModel->Reload();
    LoadCardDetail();
    ScrollTimer->start();
}

bool TDW_CardConsoleForm::Editing() const
{
    const TDataSetState s = Query_Card->State();
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

// Gives an empty string when the list is closed or has no current row, so callers need no check of
// their own.
QString TDW_CardConsoleForm::CurrCardID() const
{
    return Query_Card->Active() && Query_Card->RecNo() > 0 ? Query_Card->FieldText("CardID") : QString();
}

QString TDW_CardConsoleForm::CurrCardNo() const
{
    return Query_Card->Active() && Query_Card->RecNo() > 0 ? Query_Card->FieldText("CardNo") : QString();
}

QStringList TDW_CardConsoleForm::GetSelCardNos() const
{
    QList<int> rows;
    for (const QModelIndex &i : Grid_Card->selectionModel()->selectedRows())
        rows << i.row();
    // The selection model returns rows in the order they were selected; sorting gives the numbers
    // in list order.
    std::sort(rows.begin(), rows.end());
    const int col = F(*Query_Card, "CardNo")->Index();
    QStringList out;
    for (int r : rows)
        out << Query_Card->RowValue(r, col).toString();
    return out;
}

void TDW_CardConsoleForm::EnsureDevices()
{
    // Loaded on first use and then kept, because the entrance lists and FAuthorised point to these
    // records. An empty result is fetched again at the next call.
    if (FDevList.isEmpty())
        FDevList = DWBiz().GetDeviceList();
}

// Returns nullptr for a controller that is not in FDevList, which BuildCardChanges allows for. The
// record stays the form's.
TDRDeviceItem *TDW_CardConsoleForm::FindDevice(const QString &deviceID) const
{
    for (TDRDeviceItem *d : FDevList)
        if (d->FDeviceID == deviceID)
            return d;
    return nullptr;
}

void TDW_CardConsoleForm::ResetEntrances()
{
    EnsureDevices();
    // Without the blocker the reset would raise Changed, and its handler would put the current
    // card into edit.
    const QSignalBlocker quiet(Entrances);
    Entrances->ResetToPublic(FDevList);
}

// Loads both detail sets for one card, each with its own key: the pass rows by CardID, the pending
// deletes by card number. A new card passes no number, as none has been typed yet.
void TDW_CardConsoleForm::ReopenDetail(const QString &cardID, const QString &cardNo)
{
    for (auto [ds, key] :
         {std::pair{Query_CardPass.get(), cardID}, std::pair{Query_CardDelete.get(), cardNo}}) {
        ds->Close();
        ds->Params = {key};
        ds->Open();
    }
    CardPassModel->Reload();
}

void TDW_CardConsoleForm::LoadCardDetail()
{
    ReopenDetail(CurrCardID(), CurrCardNo());
    // The public entrances come first and the stored pass rows are added to them. A public
    // entrance without a pass row therefore shows as authorised and gets a row at the next save.
    ResetEntrances();
    {
        const QSignalBlocker quiet(Entrances);
        for (Query_CardPass->First(); !Query_CardPass->Eof(); Query_CardPass->Next())
            Entrances->Authorise(Query_CardPass->FieldText("DeviceID"));
        // The loop has left the set at its end, so it goes back to the first row for the grid.
        Query_CardPass->First();
    }
    // Marks the detail as belonging to this card. Without it the timer would load the same detail
    // again at each tick.
    FLastCardID = CurrCardID();
    ShowPassRuleBox();
    UpdateButtons();
}

void TDW_CardConsoleForm::ShowPassRuleBox()
{
    // A card being added counts as well, even when the list has no record number for it.
    const bool card = Query_Card->Active() && (Query_Card->RecNo() > 0 || Editing());
    GB_PassRule->setVisible(card && Query_Card->FieldText("CardType") != kUser);
}

void TDW_CardConsoleForm::ScrollTimerTimer()
{
    if (Query_Card->Active() && !Editing() && CurrCardID() != FLastCardID)
        LoadCardDetail();
}

void TDW_CardConsoleForm::NewCard()
{
    // Remembering needs a current card to copy from; on an empty list the saved values are cleared
    // even with the box ticked.
    const bool remember = Chk_RememberLast->isChecked() && Query_Card->RecNo() > 0;
    if (remember) {
        FSavePassRuleStr = Query_Card->FieldText("PassRuleStr");
        FSaveCardType = Query_Card->FieldText("CardType");
        FSaveRoomNo = Query_Card->FieldText("RoomNo");
        FSavePerson = Query_Card->FieldText("CardPerson");
        FSaveRemark = Query_Card->FieldText("Remark");
        FSaveCusCardType = Query_Card->FieldText("CusCardtype");
        // An index of -1 tells OnNewRecord that there was no type to copy.
        FSaveCusCardTypeIndex = FSaveCusCardType.isEmpty() ? -1 : CB_CusCardType->currentIndex();
    } else {
        FSavePassRuleStr.clear();
        FSaveCardType.clear();
        FSaveRoomNo.clear();
        FSavePerson.clear();
        FSaveRemark.clear();
        FSaveCusCardType.clear();
        FSaveCusCardTypeIndex = -1;
    }
    // Stopped for the whole edit; SaveCard or CancelCard starts it again.
    ScrollTimer->stop();
    MPager->setCurrentWidget(Page_Detail);
    Query_Card->Append();
    Edit_CardNo->setFocus();
    // Append has already given the row its key, so the detail opens for a card that has no stored
    // entrances yet.
    ReopenDetail(Query_Card->FieldText("CardID"), QString());
    ShowPassRuleBox();
    // With remembering on, the lists keep the entrances of the card before, so that a series of
    // cards can share them.
    if (!Chk_RememberLast->isChecked())
        ResetEntrances();
    UpdateButtons();
}

void TDW_CardConsoleForm::EnsureDetail()
{
    // The timer may not have caught up with a move yet.
    if (Query_Card->Active() && !Editing() && CurrCardID() != FLastCardID)
        LoadCardDetail();
}

void TDW_CardConsoleForm::EditCard()
{
    // Has to come before the edit starts. Otherwise the lists could still show the previous card's
    // entrances, and saving would give them to this card.
    EnsureDetail();
    ScrollTimer->stop();
    MPager->setCurrentWidget(Page_Detail);
    Query_Card->Edit();
    UpdateButtons();
}

void TDW_CardConsoleForm::CancelCard()
{
    // A save that was refused left its changes pending: they go too, and
    // the card shows as stored.
    Query_Card->CancelBatch();
    Query_CardPass->CancelBatch();
    Query_CardDelete->CancelBatch();
    // Reads the pass rows and entrances afresh, which also takes back the operator's moves in the
    // lists.
    LoadCardDetail();
    ScrollTimer->start();
}

void TDW_CardConsoleForm::CheckCardNo(const QString &cardNo, const QString &cardID)
{
    // The format is checked first, so the database is asked only about a well-formed number.
    AbortIfRefused(TDW_BizObject::CardNoProblem(cardNo));
    if (DWBiz().CheckCardNoExists(cardNo, cardID))
        ShowErrorAndAbort(APP_DW_Error_CardNoExists);
}

void TDW_CardConsoleForm::CheckRoomNo(const QString &roomNo)
{
    // An empty room is allowed because a control card has none. BeforePost has by then given a
    // user card its 0000.
    if (!roomNo.isEmpty())
        AbortIfRefused(TDW_BizObject::RoomNoProblem(roomNo));
}

// Trims first, then keeps the last characters, as the card field does: 001234567890 with blanks
// around it becomes 34567890. A shorter number is not padded.
QString TDW_CardConsoleForm::NormaliseCardNo(const QString &cardNo)
{
    return cardNo.trimmed().right(kCardNoLength);
}

// Compares the chosen entrances with the stored pass rows, changes the pass and delete sets in
// memory and notes one item for each entrance in FChangeList. It needs FPostMode, FAuthorised and
// the corrected card fields, so BeforePost calls it after setting them. It ends by setting the
// card's own Downloaded flag.
void TDW_CardConsoleForm::BuildCardChanges()
{
    FChangeList.clear();
    TMyADODataSet &card = *Query_Card;
    TMyADODataSet &pass = *Query_CardPass;
    TMyADODataSet &del = *Query_CardDelete;
    QSet<QString> authorised;
    for (const TDRDeviceItem *d : FAuthorised)
        authorised.insert(d->FDeviceID);
    const QString cardID = card.FieldText("CardID"), cardNo = card.FieldText("CardNo");
    const QString cardType = card.FieldText("CardType"), roomNo = card.FieldText("RoomNo"),
                  rules = card.FieldText("PassRuleStr");
    auto item = [&](const TDRDeviceItem *d, TCardChangeType kind, const QString &type, const QString &room,
                    const QString &ruleStr) {
        TCardItem it;
        it.FCardID = cardID;
        it.FCardNo = cardNo.toLatin1();
        it.FCardType = CardTypeFromText(type);
        it.FRoomNo = room;
        it.FPassRuleStr = ruleStr.toLatin1();
        it.FChangeType = kind;
        // A pass row may name a controller that is no longer in FDevList; such an item carries the
        // card's values only.
        if (d) {
            it.FDeviceName = d->FDeviceName;
            it.FDevAddress = d->FDevAddress;
            it.FIP = d->FIP;
            it.FDeviceID = d->FDeviceID;
        }
        FChangeList.push_back(it);
    };
    // Keeps the bound controls from following each step while the loops below move through both
    // sets.
    const TDisabledControls quietPass(pass), quietDel(del);
    QSet<QString> held;
    if (FPostMode == QLatin1String("Edit")) {
        // Goes backwards because Delete moves the later rows up: after row 2 of 4 is deleted, row
        // 1 is still in its place.
        for (int r = pass.RecordCount(); r >= 1; --r) {
            pass.SetRecNo(r);
            const QString deviceID = pass.FieldText("DeviceID");
            const TDRDeviceItem *d = FindDevice(deviceID);
            const bool downloaded = F(pass, "Downloaded")->AsInteger() != 0;
            if (!authorised.contains(deviceID)) {
                // The entrance was removed. The item carries what the
                // controller holds (the row's own type and values), so that
                // the delete names the stored card, user or control.
                item(d, downloaded ? cctDelete_Down : cctDelete_NoDown, pass.FieldText("CardType"),
                     pass.FieldText("RoomNo"), pass.FieldText("PassRuleStr"));
                // Only a card that was downloaded has to be removed from the controller. That duty
                // is kept as a row in the delete set, since the pass row disappears.
                if (downloaded) {
                    del.Append();
                    CopyCardValues(pass, del);
                    F(del, "DeviceID")->SetAsString(deviceID);
                    del.Post();
                }
                pass.Delete();
                continue;
            }
            held.insert(deviceID);
            // Only these three values count as a change for the controller. A new remark or person
            // leaves the row and its Downloaded flag alone, so it causes no new download.
            if (pass.FieldText("PassRuleStr") == rules && pass.FieldText("RoomNo") == roomNo &&
                pass.FieldText("CardType") == cardType) {
                item(d, downloaded ? cctOrg_Down : cctOrg_NoDown, cardType, pass.FieldText("RoomNo"), rules);
                continue;
            }
            // The controller holds outdated values now, so the row takes the new ones and counts
            // as not downloaded.
            pass.Edit();
            CopyCardValues(card, pass);
            F(pass, "Downloaded")->SetAsInteger(0);
            pass.Post();
            item(d, cctChange, cardType, roomNo, rules);
        }
    }
    // What remains are chosen entrances without a pass row. For a new card nothing is held, so
    // this covers all of them.
    for (const TDRDeviceItem *d : FAuthorised) {
        if (held.contains(d->FDeviceID))
            continue;
        pass.Append();
        CopyCardValues(card, pass);
        F(pass, "CardID")->SetAsString(cardID);
        F(pass, "DeviceID")->SetAsString(d->FDeviceID);
        // A joined column, filled here so that the side grid can show the name at once.
        F(pass, "DeviceName")->SetAsString(d->FDeviceName);
        F(pass, "Downloaded")->SetAsInteger(0);
        pass.Post();
        // The entrance is authorised again, so an earlier pending delete of this card on the same
        // controller must go, or it would contradict the new row.
        for (int r = del.RecordCount(); r >= 1; --r) {
            del.SetRecNo(r);
            if (del.FieldText("DeviceID") == d->FDeviceID)
                del.Delete();
        }
        item(d, cctNew, cardType, roomNo, rules);
    }
    // The card counts as downloaded only when every entrance has it: flags 1, 1, 0 give 0.
    // BeforePost refuses an empty choice, so there is at least one row.
    bool all = true;
    for (pass.First(); !pass.Eof(); pass.Next())
        all = all && F(pass, "Downloaded")->AsInteger() != 0;
    F(card, "Downloaded")->SetAsInteger(all ? 1 : 0);
}

// Writes the card, its pass rows and its pending deletes together or not at all. On failure it
// puts the card back into edit and leaves by an exception, so SaveCard neither lists nor downloads
// a card that was not stored.
void TDW_CardConsoleForm::ApplyCardChanges()
{
    TMyADOConnection &db = *Query_Card->Connection();
    // What the operator saved, for another try when the apply fails.
    const QString cardID = CurrCardID();
    // Taken before the write, because the failure path may read the row again and lose these
    // values.
    QVariantList saved;
    for (int i = 0; i < Query_Card->FieldCount(); ++i)
        saved << Query_Card->Fields(i)->Value();
    try {
        TDbTransaction trans(db);
        Query_Card->ApplyUpdates();
        Query_CardPass->ApplyUpdates();
        Query_CardDelete->ApplyUpdates();
        // Every controller whose authorisation of the card was added,
        // changed or taken away.
        for (const TCardItem &it : FChangeList)
            DWDeviceCardsChanged(db, it.FDeviceID);
        trans.Commit();
    } catch (const EAbort &) {
        // An abort passes on unchanged, without a second message. This handler must stand before
        // the general one.
        throw;
    } catch (const std::exception &e) {
        // Rolled back: the card stays in edit with what the operator saved,
        // to be corrected and saved again, or cancelled.
        const QString text = QString::fromUtf8(e.what());
        try {
            KeepCardInEdit(cardID, saved);
        } catch (const std::exception &again) {
            qCWarning(lcKeyloft).noquote()
                << "the refused card could not be put back into edit:" << again.what();
        }
        // Reports the first failure, also when the card could not be put back into edit.
        ShowErrorAndAbort(text);
    }
}

// Brings the list back to an editable state after a rollback. The three branches cover a new card,
// an edited card whose own write was refused, and an edited card that was written before a later
// step failed.
void TDW_CardConsoleForm::KeepCardInEdit(const QString &cardID, const QVariantList &saved)
{
    // The pass rows and pending deletes are built again from the stored
    // rows at the next save; the entrance lists keep the operator's choice.
    const bool inserting = FPostMode == QLatin1String("Insert");
    ReopenDetail(cardID, inserting ? QString() : CurrCardNo());
    TMyADODataSet &card = *Query_Card;
    // A row that still carries a change was not accepted by the write; an unmodified one was
    // written and then rolled back.
    const bool pending =
        card.Locate(QStringLiteral("CardID"), {cardID}) && card.RecordStatus() != rsUnmodified;
    // The values saved, field by field, on top of the row being edited
    // (only where they differ, so that a value another program stored in a
    // field this edit did not touch stays).
    auto putSaved = [&card, &saved] {
        for (int i = 0; i < card.FieldCount() && i < saved.size(); ++i) {
            TField *f = card.Fields(i);
            // Fields that cannot be modified are skipped, and the row version stays as last read
            // rather than going back to the saved one.
            if (!f->CanModify() || f->FieldName.compare(kRowVersionColumn, Qt::CaseInsensitive) == 0)
                continue;
            const QVariant now = f->Value();
            // Null is compared separately, since a null value and an empty one can compare as
            // equal although they are stored differently.
            if (now != saved[i] || now.isNull() != saved[i].isNull())
                f->SetValue(saved[i]);
        }
    };
    if (inserting) {
        // A new card starts again as new, with the same key: nothing of it
        // is stored (a row of the rolled-back work left in the list goes).
        card.CancelBatch();
        // The list took the row for a stored one, so cancelling does not remove it; reading the
        // list again does.
        if (!pending)
            card.Requery();
        card.Append();
        putSaved();
    } else if (pending) {
        // Refused: the write-back kept the changes on the row as stored now.
        card.Edit();
    } else {
        // The card itself was written, and then rolled back with the rest:
        // the stored row is as it was read, and the saved values are the
        // changes.
        card.RefreshRecords({cardID});
        card.Locate(QStringLiteral("CardID"), {cardID});
        card.Edit();
        putSaved();
    }
    ShowPassRuleBox();
    UpdateButtons();
}

// The steps depend on each other: Post checks the card and builds FChangeList, ApplyCardChanges
// writes it, and only then is the card listed and sent. If Post or the write fails, the exception
// skips the rest, and the timer stays stopped because the card is still in edit.
void TDW_CardConsoleForm::SaveCard()
{
    Query_Card->Post();
    ApplyCardChanges();
    RecordNewCard();
    // Noted before sending, so the list can return to this card wherever the sending left it.
    const QString savedID = CurrCardID();
    bool sent = true;
    if (Chk_AutoDownload->isChecked())
        sent = SendCardChanges();
    // The saved card may not be in the list any more; then the first one is shown.
    if (!Query_Card->Locate(QStringLiteral("CardID"), {savedID}))
        Query_Card->First();
    // The saved values are in the list now (a new row came in empty).
    FitGridColumns(Grid_Card);
    LoadCardDetail();
    // A failed download does not stop the console: the timer goes on, and
    // only the next card of a batch waits for the operator.
    ScrollTimer->start();
    // Without automatic download sent stays true, so a batch goes straight on to the next card.
    if (sent && Chk_BatchMode->isChecked())
        NewCard();
}

void TDW_CardConsoleForm::RecordNewCard()
{
    TMyADODataSet &nc = *Query_NewCard;
    const QString id = Query_Card->FieldText("CardID");
    const QString type = Query_Card->FieldText("CardType") == kUser ? kUser : kControl;
    // A new card is added to the list of this session. An edited one is updated only if it was
    // added in the same session; others are left out.
    if (FPostMode == QLatin1String("Insert")) {
        nc.Append();
        F(nc, "CardID")->SetAsString(id);
    } else if (nc.Locate(QStringLiteral("CardID"), {id})) {
        nc.Edit();
    } else {
        return;
    }
    F(nc, "CardNo")->SetAsString(Query_Card->FieldText("CardNo"));
    F(nc, "CardPerson")->SetAsString(Query_Card->FieldText("CardPerson"));
    F(nc, "CardType2")->SetAsString(type);
    nc.Post();
    NewCardModel->Reload();
}

// Saves a card by itself in batch mode once its number has been entered. The call was queued, so
// the state is checked again: the card may have been saved or cancelled in the meantime.
void TDW_CardConsoleForm::CardNoLeft()
{
    if (!Chk_BatchMode->isChecked() || Query_Card->State() != TDataSetState::dsInsert ||
        Edit_CardNo->text().trimmed().isEmpty() || Entrances->Authorised().isEmpty())
        return;
    // A control card waits until at least one rule is ticked; a user card needs none.
    if (Query_Card->FieldText("CardType") != kUser) {
        bool rule = false;
        for (TDBCheckBox *c : Chk_Rule)
            rule = rule || c->isChecked();
        if (!rule)
            return;
    }
    SaveCard();
}

void TDW_CardConsoleForm::RefreshCards()
{
    const QString id = CurrCardID();
    Query_Card->Requery();
    CardModel->Reload();
    // The place is found again by key, as record numbers may have shifted. If the card is gone,
    // the list starts at its first row.
    if (id.isEmpty() || !Query_Card->Locate(QStringLiteral("CardID"), {id}))
        Query_Card->First();
    LoadCardDetail();
}

void TDW_CardConsoleForm::FilterCards()
{
    const bool wasDown = FInFilter;
    // The button is checkable and has toggled itself by the click. It is set back here, so that a
    // cancelled dialog leaves it showing whether a filter is on.
    Btn_ToolBar_Filter->setChecked(wasDown);
    // Created once and kept, so the conditions of the last filter are there when it opens again.
    // The form owns it as parent.
    if (!FFilterForm) {
        FFilterForm = new TFilterForm(this);
        QList<TField *> fields;
        for (const char *f : {"CardNo", "CardType2", "CardPerson", "Remark", "RoomNo", "Downloaded",
                              "AddTime", "AddOperatorName", "CusCardTypeName"})
            fields << F(*Query_Card, f);
        FFilterForm->Init(QStringLiteral("DW_CardConsole"), fields);
    }
    if (ExecModal(*FFilterForm) != QDialog::Accepted)
        return;
    const TFilterSQL filter = FFilterForm->GetFilterSQL();
    // A record limit without a condition still applies to the query but does not count as a
    // filter.
    FInFilter = !filter.IsEmpty();
    Btn_ToolBar_Filter->setChecked(FInFilter);
    Query_Card->Close();
    Query_Card->SQL = CardSQL(filter.Where, FFilterForm->RecordLimit());
    // The values belong to the question marks in the condition, so SQL and Params must be replaced
    // together before the list is opened.
    Query_Card->Params = filter.Params;
    Query_Card->Open();
    CardModel->Reload();
    LoadCardDetail();
}

void TDW_CardConsoleForm::ClearFilter()
{
    FInFilter = false;
    Btn_ToolBar_Filter->setChecked(false);
    Query_Card->Close();
    // Drops the condition but keeps the record limit set in the filter form; without that form
    // there is no limit.
    Query_Card->SQL = CardSQL(QString(), FFilterForm ? FFilterForm->RecordLimit() : 0);
    Query_Card->Params.clear();
    Query_Card->Open();
    CardModel->Reload();
    LoadCardDetail();
}

void TDW_CardConsoleForm::FindCard()
{
    if (!FFindForm) {
        FFindForm = new TFindConditionForm(this);
        FFindForm->BuildFromGrid(Grid_Card);
    }
    if (ExecModal(*FFindForm) != QDialog::Accepted || !FFindForm->GetSelField())
        return;
    const auto mode = Grid_Card->selectionMode();
    // In single selection the move to the found card selects that row alone, in place of adding to
    // or keeping a selection of several. The former mode comes back after the search.
    Grid_Card->setSelectionMode(QAbstractItemView::SingleSelection);
    // A typed text matches without case; numbers, flags and dates by value.
    const TField *field = FFindForm->GetSelField();
    const bool text =
        field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftWideString;
    const bool found =
        Query_Card->Locate(field->FieldName, {FFindForm->GetFindValue()}, text ? loCaseInsensitive : 0u);
    Grid_Card->setSelectionMode(mode);
    if (!found)
        ShowInfo(APP_DW_Tip_NoFindCard);
}

void TDW_CardConsoleForm::UpdateButtons()
{
    // Allows a call before the toolbar exists.
    if (!Btn_ToolBar_New)
        return;
    const bool active = Query_Card->Active();
    const bool editing = active && Editing();
    const bool any = active && !Query_Card->IsEmpty();
    // An empty list counts as being at both ends, which turns all four move buttons off.
    const bool atFirst = !any || Query_Card->RecNo() <= 1;
    const bool atLast = !any || Query_Card->RecNo() >= Query_Card->RecordCount();
    Btn_ToolBar_Save->setEnabled(editing);
    Btn_ToolBar_Cancel->setEnabled(editing);
    for (QToolButton *b : {Btn_ToolBar_New, Btn_ToolBar_Import, Btn_ToolBar_Export, Btn_ToolBar_Refresh})
        b->setEnabled(active && !editing);
    for (QToolButton *b : {Btn_ToolBar_Edit, Btn_ToolBar_Delete, Btn_ToolBar_Download, Btn_ToolBar_Event})
        b->setEnabled(!editing && any);
    Btn_ToolBar_First->setEnabled(!editing && !atFirst);
    Btn_ToolBar_Prior->setEnabled(!editing && !atFirst);
    Btn_ToolBar_Next->setEnabled(!editing && !atLast);
    Btn_ToolBar_Last->setEnabled(!editing && !atLast);
    // A card being typed is no stored row: it is neither counted nor the
    // current stored one.
    const bool inserting = active && Query_Card->State() == TDataSetState::dsInsert;
    // With 20 stored cards and one being typed, RecordCount is 21 and the panel shows 0/20.
    const int stored = active ? Query_Card->RecordCount() - (inserting ? 1 : 0) : 0;
    StatusPanel->setText(QString::asprintf("%d/%d", active && !inserting ? Query_Card->RecNo() : 0, stored));
}

bool TDW_CardConsoleForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries the keypad modifier, so that one is ignored; with Shift,
        // Ctrl or Alt the key passes on as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Enter moves on as Tab does (a card reader ends each number with it).
            focusNextChild();
            // The key ends here, so it cannot also press a default button. The line edit reports
            // the end of editing through the loss of focus, which leads to CardNoLeft.
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

// During an edit, Escape or closing the window only cancels the edit and the form stays open; the
// next time it closes. Qt calls this directly, so the cancel is guarded here.
void TDW_CardConsoleForm::reject()
{
    if (Query_Card->Active() && Editing()) {
        Guarded([this] { CancelCard(); });
        return;
    }
    ScrollTimer->stop();
    TBaseForm::reject();
}

void TDW_CardConsoleForm::ExportCards()
{
    const QString id = CurrCardID();
    // The export may move through the list, and the timer would otherwise load the detail of
    // whichever card is current.
    TTimerPause pause(ScrollTimer);
    // The list stays where it was whatever the export met.
    struct TBack {
        TDW_CardConsoleForm *Form;
        QString ID;
        // Declared after pause and so destroyed before it: the list is back on its card before the
        // timer can look at it. It also runs when the export ends with an exception.
        ~TBack()
        {
            if (!ID.isEmpty())
                Form->Query_Card->Locate(QStringLiteral("CardID"), {ID});
        }
    } back{this, id};
    ExportCardsToFile(*Query_Card);
}

void TDW_CardConsoleForm::ImportCards()
{
    TTimerPause pause(ScrollTimer);
    // A negative result leaves the list as it is; any other, 0 included, reads it again so that
    // imported cards appear.
    if (ImportCardsFromFile(this) >= 0)
        RefreshCards();
}
