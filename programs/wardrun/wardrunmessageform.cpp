/*
 * Sends short text messages to devices and shows the ones already sent. A recipient is picked from
 * a filtered database query, and its IP and unified address are kept beside the name on display.
 * Sending checks the fields, encodes the text for the current language, waits for the device's
 * answer and stores the message just when it was accepted. The history list is rebuilt from the
 * database on demand, and a double click copies an old message back into the boxes. The line
 * length rule is applied twice, while typing and again before sending, and both places take the
 * limit from the same method.
 */
#include "wardrunmessageform.h"

#include "appmessage.h"
#include "console_strings.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "language.h"
#include "myimagelist.h"
#include "mylist.h"
#include "udptransfer.h"
#include "utils.h"
#include "wardrunbiz.h"
#include "wardruncmdsender.h"
#include "wardrunmsgcodec.h"
#include "wardrunsettings.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kFilterMaxChars = 20;

// The busy cursor for a scope.
struct TBusyCursor {
    // Qt keeps override cursors on a stack, so this push needs exactly one pop. The destructor
    // does it, also when an exception leaves the scope. Copying the object would pop twice.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Delivered (green tick), failed (red cross), no report yet (grey dot), at
// their image numbers 1 to 3.
QPixmap StateImage(int index)
{
    // A new pixmap has undefined content, so it is filled first. Index 0 draws nothing and gives
    // an empty picture, which keeps the list position of each image equal to its number.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 1:
        p.setPen(QPen(QColor(30, 150, 50), 2.5));
        p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
        break;
    case 2:
        p.setPen(QPen(QColor(200, 40, 40), 2.5));
        p.drawLine(4, 4, 12, 12);
        p.drawLine(12, 4, 4, 12);
        break;
    case 3:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 150));
        p.drawEllipse(QPointF(8, 8), 4, 4);
        break;
    default:
        break;
    }
    return pm;
}

QLabel *TextLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

QList<TMsgRecipient> LoadMsgRecipients(TMyADOConnection &db, const QString &filter)
{
    // Door-station controllers stand for their camera units; the filter is
    // a bound LIKE pattern with its wildcards escaped.
    QString sql = QStringLiteral("SELECT * FROM ("
                                 "SELECT DeviceName, IP, DevAddr, UnifyAddr, IntIP FROM View_DM_Device "
                                 "WHERE DevLevel = 1 AND lower(GroupType) = 'm' "
                                 "UNION ALL "
                                 "SELECT DeviceName || '-*', IP, '*', '0000', IntIP FROM View_DM_Device "
                                 "WHERE ParentID IS NULL AND DevType = 'IPC-DS' AND SysType IN ('RW', 'M7')"
                                 ") r");
    TSqlParams params;
    const QString text = filter.trimmed();
    // An empty filter adds no condition and no parameter. Otherwise " Lobby " becomes the pattern
    // "%lobby%", matched against the lowered name. The escape clause and EscapeLike belong
    // together: with one of them missing, a typed "%" would no longer stand for itself.
    if (!text.isEmpty()) {
        sql += QStringLiteral(" WHERE lower(r.DeviceName) LIKE ?") + TDbDialect::LikeEscapeClause();
        params.append(QLatin1Char('%') + TDbDialect::EscapeLike(text.toLower()) + QLatin1Char('%'));
    }
    sql += QStringLiteral(" ORDER BY r.IntIP, r.DevAddr");
    QList<TMsgRecipient> rows;
    // The rows are copied out of the dataset, so the result does not depend on it once the method
    // returns.
    auto ds = db.OpenSQL(sql, params);
    for (ds->First(); !ds->Eof(); ds->Next())
        rows.append({ds->FieldByName("DeviceName")->AsString(), ds->FieldByName("IP")->AsString(),
                     ds->FieldByName("DevAddr")->AsString(), ds->FieldByName("UnifyAddr")->AsString()});
    return rows;
}

bool SendShortMessage(const QString &ip, const QString &addrText, const QString &subject, uint16_t cmdID,
                      const QString &content)
{
    // The setting is read once and used for both the encoding and the send call, so the bytes and
    // the flag that goes with them agree.
    const bool big5 = WardrunSettings().Big5ShortMessage;
    const TMsgEncoding enc = MsgEncodingFor(GetCurrLanguageCode(), big5);
    const TMsgTables &tables = MsgConvertTables();
    // The subject is a single line and is padded after encoding, because the padding depends on
    // the encoding. The content goes through its own encoder, which takes the whole text.
    const ByteString subjectBytes = PadMsgLine(EncodeMsgLine(subject, enc, tables), enc);
    const ByteString contentBytes = EncodeMsgContent(content, enc, tables);
    // The cursor changes after the conversion and stays busy while the sender waits for the
    // device. It is restored on return, before the caller shows any result.
    TBusyCursor busy;
    return WardrunCmdSender().SendMessage(ip, addrText.toLatin1(), subjectBytes, contentBytes, cmdID, big5) ==
           0x01;
}

// ---- recipient picker

TWardrunSelectIMForm::TWardrunSelectIMForm(QWidget *owner) : TBaseWhiteForm(owner)
{
    setObjectName(QStringLiteral("TWardrunSelectIMForm"));
    resize(520, 420);
    auto *outer = new QVBoxLayout(ClientPanel);
    auto *top = new QHBoxLayout;
    auto *label = TextLabel(ClientPanel);
    label->setObjectName(QStringLiteral("Label_Filter"));
    Edit_Filter = new QLineEdit(ClientPanel);
    // The cap applies to the characters typed; the wildcards and escapes are added later, when the
    // query is built.
    Edit_Filter->setMaxLength(kFilterMaxChars);
    top->addWidget(label);
    top->addWidget(Edit_Filter, 1);
    outer->addLayout(top);
    Grid = new QTableWidget(0, 3, ClientPanel);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    outer->addWidget(Grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_OK = new QPushButton(ClientPanel);
    Btn_Cancel = new QPushButton(ClientPanel);
    Btn_OK->setDefault(true);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    outer->addLayout(buttons);
    // The query runs again at each change of the text, so the grid follows the typing without a
    // search button.
    Connect(Edit_Filter, &QLineEdit::textChanged, this, &TWardrunSelectIMForm::Refilter);
    Connect(Grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    Connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // These two come last because they use the label, the grid and the buttons created above. The
    // first query runs with an empty filter and so lists all recipients.
    ApplyLanguage();
    Refilter();
}

void TWardrunSelectIMForm::ApplyLanguage()
{
    TBaseWhiteForm::ApplyLanguage();
    setWindowTitle(APP_Wardrun_Caption_SelectIM);
    if (Label_Caption)
        Label_Caption->setText(APP_Wardrun_Caption_SelectIM);
    // The filter label is not kept in a member. It is found by the object name given in the
    // constructor, so both places must use the same name.
    if (auto *l = findChild<QLabel *>(QStringLiteral("Label_Filter")))
        l->setText(App_Wardrun_Label_Filter);
    Grid->setHorizontalHeaderLabels({APP_DM_Label_DeviceName, APP_DM_Label_IP, APP_DM_Label_DeviceAddr});
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

void TWardrunSelectIMForm::Refilter()
{
    // Grid row i shows FRows[i], and Current relies on this to turn a row back into a recipient.
    // Sorting the grid by itself would break the link.
    FRows = LoadMsgRecipients(Wardrun_BizObject().DB(), Edit_Filter->text());
    Grid->setRowCount(int(FRows.size()));
    for (int i = 0; i < FRows.size(); ++i) {
        const TMsgRecipient &r = FRows[i];
        Grid->setItem(i, 0, new QTableWidgetItem(r.DeviceName));
        Grid->setItem(i, 1, new QTableWidgetItem(r.IP));
        Grid->setItem(i, 2, new QTableWidgetItem(r.DevAddr));
    }
    // With the first match selected, typing a filter and pressing Enter is enough to pick it.
    if (!FRows.isEmpty())
        Grid->selectRow(0);
}

bool TWardrunSelectIMForm::Current(TMsgRecipient &out) const
{
    const int row = Grid->currentRow();
    // With no rows the grid has no current row and the index is -1. The call then fails and leaves
    // out unchanged.
    if (row < 0 || row >= FRows.size())
        return false;
    out = FRows[row];
    return true;
}

// ---- message window

TWardrunMessageForm::TWardrunMessageForm(QWidget *owner) : TBaseWhiteForm(owner)
{
    setObjectName(QStringLiteral("TWardrunMessageForm"));
    resize(640, 520);
    FStateImages = new TMyImageList(16, 16, this);
    // Four images are added although three have a drawing: the empty one at 0 makes the numbers 1
    // to 3 used by FillItem valid positions.
    for (int i = 0; i < 4; ++i)
        FStateImages->Add(StateImage(i));

    auto *outer = new QHBoxLayout(ClientPanel);
    List_Msg = new TMyList(ClientPanel);
    List_Msg->setObjectName(QStringLiteral("List_Msg"));
    // The record keeper is tied to the list here, before ReloadMsg at the end of the constructor
    // adds rows through it.
    FMsgRows.SetList(List_Msg);
    List_Msg->SetItemClass<TMyListMultiLineItem>();
    List_Msg->SetItemHeight(64);
    List_Msg->SetStateImages(FStateImages);
    List_Msg->setMinimumWidth(260);
    outer->addWidget(List_Msg, 1);

    auto *grid = new QGridLayout;
    Label_Recipient = TextLabel(ClientPanel);
    Label_Subject = TextLabel(ClientPanel);
    Label_Content = TextLabel(ClientPanel);
    Edit_Recipient = new QLineEdit(ClientPanel);
    Edit_Recipient->setReadOnly(true);
    Btn_SelRecipient = new QToolButton(ClientPanel);
    Btn_SelRecipient->setText(QStringLiteral("..."));
    Btn_ClearRecipient = new QToolButton(ClientPanel);
    Btn_ClearRecipient->setText(QStringLiteral("\u00D7"));
    auto *recipientRow = new QHBoxLayout;
    recipientRow->addWidget(Edit_Recipient, 1);
    recipientRow->addWidget(Btn_SelRecipient);
    recipientRow->addWidget(Btn_ClearRecipient);
    Edit_Subject = new QLineEdit(ClientPanel);
    Memo_Content = new QPlainTextEdit(ClientPanel);
    // Without wrapping, one row on screen is one text block. The key filter measures a block as
    // one message line, so the user sees the lines as they are counted.
    Memo_Content->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Content->installEventFilter(this);
    grid->addWidget(Label_Recipient, 0, 0);
    grid->addLayout(recipientRow, 0, 1);
    grid->addWidget(Label_Subject, 1, 0);
    grid->addWidget(Edit_Subject, 1, 1);
    grid->addWidget(Label_Content, 2, 0, Qt::AlignTop);
    grid->addWidget(Memo_Content, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_Send = new QPushButton(ClientPanel);
    Btn_Clear = new QPushButton(ClientPanel);
    Btn_Close = new QPushButton(ClientPanel);
    buttons->addWidget(Btn_Send);
    buttons->addWidget(Btn_Clear);
    buttons->addWidget(Btn_Close);
    grid->addLayout(buttons, 3, 0, 1, 2);
    outer->addLayout(grid, 1);

    // The picker lives for this call alone, so its row is copied into out before it goes. When the
    // dialog is cancelled, Current is not asked and out stays as it was.
    PickRecipient = [this](TMsgRecipient &out) {
        TWardrunSelectIMForm picker(this);
        return picker.exec() == QDialog::Accepted && picker.Current(out);
    };
    Connect(Btn_SelRecipient, &QToolButton::clicked, this, [this] {
        TMsgRecipient r;
        // A cancelled pick leaves the earlier recipient in place.
        if (PickRecipient && PickRecipient(r))
            SetRecipient(r);
    });
    Connect(Btn_ClearRecipient, &QToolButton::clicked, this, &TWardrunMessageForm::ClearRecipient);
    Connect(Btn_Send, &QPushButton::clicked, this, &TWardrunMessageForm::Btn_SendClick);
    Connect(Btn_Clear, &QPushButton::clicked, this, &TWardrunMessageForm::Btn_ClearClick);
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::close);
    Connect(List_Msg, &TMyList::ItemDblClick, this, &TWardrunMessageForm::LoadItem);
    ApplyLanguage();
    ReloadMsg();
}

// The history's records (FMsgRows) go with the window.
TWardrunMessageForm::~TWardrunMessageForm() = default;

void TWardrunMessageForm::ApplyLanguage()
{
    TBaseWhiteForm::ApplyLanguage();
    setWindowTitle(APP_Wardrun_Caption_Message);
    if (Label_Caption)
        Label_Caption->setText(APP_Wardrun_Caption_Message);
    Label_Recipient->setText(APP_Wardrun_Label_Recipitents);
    Label_Subject->setText(APP_Wardrun_Label_Subject);
    Label_Content->setText(APP_Wardrun_Label_Content);
    Btn_Send->setText(APP_Wardrun_Btn_Send);
    Btn_Clear->setText(APP_Wardrun_Btn_Clear);
    Btn_Close->setText(APP_Btn_Close);
}

namespace {
void FillItem(TMyListItem *item, const TMessageItem &m)
{
    auto *multi = static_cast<TMyListMultiLineItem *>(item);
    multi->SetTitle(m.FSubject);
    // The first text line is the send time; the content follows below it with its own line breaks.
    multi->SetText(DateTimeToStr(m.FSendTime) + QLatin1Char('\n') + m.FContent);
    // The reply flag decides first. Without a reply the image is 3, whatever the success flag
    // holds; with a reply, success gives 1 and failure 2.
    multi->SetStateImageIndex(m.FReplyed ? (m.FSucceed ? 1 : 2) : 3);
}
}  // namespace

void TWardrunMessageForm::ReloadMsg()
{
    const TMessageList rows = Wardrun_BizObject().GetMessageList(2000);
    List_Msg->BeginUpdate();
    // The old records are dropped before new ones are added, or a reload would show the history
    // twice. This stays between BeginUpdate and EndUpdate, which must remain a pair.
    FMsgRows.Clear();
    for (const TMessageItem *m : rows)
        FillItem(FMsgRows.Add(QString(),
                              std::make_unique<TMsgItem>(TMsgItem{m->FMsgID, m->FSubject, m->FContent})),
                 *m);
    List_Msg->EndUpdate();
    // The message objects belong to this method. They can go now because each row and its record
    // hold their own copies of the strings.
    qDeleteAll(rows);
}

void TWardrunMessageForm::SetRecipient(const TMsgRecipient &r)
{
    Edit_Recipient->setText(r.DeviceName);
    FSendIP = r.IP;
    // The message is sent to the unified address, not to the DevAddr the picker displays. For a
    // door-station controller that is "0000" instead of "*".
    FSendAddr = r.UnifyAddr;
}

void TWardrunMessageForm::ClearRecipient()
{
    // Name, IP and address are set and cleared together. The box is read-only, so a name in it
    // tells the send check that the other two belong to it.
    Edit_Recipient->clear();
    FSendIP.clear();
    FSendAddr.clear();
}

void TWardrunMessageForm::Btn_ClearClick()
{
    ClearRecipient();
    Edit_Subject->clear();
    Memo_Content->clear();
}

void TWardrunMessageForm::LoadItem(TMyListItem *item)
{
    const TMsgItem *m = item ? item->Ref<TMsgItem>() : nullptr;
    // A row without a record leaves both boxes as they are. The recipient is not restored in any
    // case and has to be chosen again.
    if (m == nullptr)
        return;
    Edit_Subject->setText(m->FSubject);
    Memo_Content->setPlainText(m->FContent);
}

int TWardrunMessageForm::MaxLineChars() const
{
    // Language and setting are read at each call, so a change in either applies to the next key
    // press or send.
    return MsgEncodingFor(GetCurrLanguageCode(), WardrunSettings().Big5ShortMessage).MaxLineChars();
}

void TWardrunMessageForm::Btn_SendClick()
{
    // The checks run in the order of the fields and the first failure ends the send. No return
    // follows them, so ShowErrorAndAbort itself has to leave the method.
    if (Edit_Recipient->text().trimmed().isEmpty())
        ShowErrorAndAbort(APP_Wardrun_Tip_InputDest);
    const QString subject = Edit_Subject->text();
    const QString content = Memo_Content->toPlainText();
    if (subject.isEmpty())
        ShowErrorAndAbort(APP_Wardrun_Tip_InputSubject);
    if (content.isEmpty())
        ShowErrorAndAbort(APP_Wardrun_Tip_InputContent);
    // The content is split in the same way for both limits, the number of lines and the length of
    // each. Pasted text is measured here, since the key filter sees typed characters one at a
    // time.
    const QStringList lines = MsgContentLines(content);
    if (lines.size() > MsgLines)
        ShowErrorAndAbort(APP_Wardrun_Tip_InvalidContentLine);
    const int maxChars = MaxLineChars();
    for (const QString &l : lines)
        if (l.size() > maxChars)
            ShowErrorAndAbort(APP_Wardrun_Tip_InvalidContent);

    // The number is cut to 16 bits before use, so 65541 becomes 5. The cut value goes to the
    // device and into the saved row, and the two must stay equal.
    const auto cmdID = uint16_t(GetNextCmdID());
    if (!SendShortMessage(FSendIP, FSendAddr, subject, cmdID, content))
        ShowErrorAndAbort(APP_Wardrun_Tip_SendMessageFail);

    // This point is reached after the device accepted the message, so a failed send leaves no
    // history row. The boxes keep their text, which allows the same message to go to another
    // recipient.
    TMessageItem m;
    m.FSubject = subject;
    m.FContent = content;
    m.FRecipients = Edit_Recipient->text();
    m.FSendTime = QDateTime::currentDateTime();
    m.FComputerName = GetComputerNameStr();
    m.FCmdID = cmdID;
    m.FIP = FSendIP;
    Wardrun_BizObject().SaveMessage(m);
    // The new message goes on top of the list without a reload from the database.
    FillItem(List_Msg->Insert(0, QString()), m);
    ShowInfo(APP_Wardrun_Tip_SendMessageSucc);
}

bool TWardrunMessageForm::eventFilter(QObject *watched, QEvent *event)
{
    // A key that would make the caret's line longer than a message line
    // holds is dropped.
    if (watched == Memo_Content && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Keys without printable text, such as Backspace, Enter and the arrows, pass even on a
        // full line, so the user can still shorten or leave it.
        const bool typing = !text.isEmpty() && text.at(0).isPrint() && text != QLatin1String(".");
        const QTextCursor cursor = Memo_Content->textCursor();
        // With a limit of 20, a letter typed into a line of 20 characters is dropped and one typed
        // into a line of 19 goes in. A longer selection is let through, since typing over it
        // shortens the text.
        if (typing && cursor.selectedText().size() <= 1 && Memo_Content->blockCount() >= 1 &&
            cursor.block().text().size() >= MaxLineChars())
            return true;
    }
    return TBaseWhiteForm::eventFilter(watched, event);
}
