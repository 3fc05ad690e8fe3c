/*
 * Fills a dialog from the project record that DMBiz() returns and writes the edited record back on
 * Save. The constructor creates the controls first and then calls LoadProject and ApplyLanguage,
 * because both use the control pointers. Btn_SaveClick fetches the record again, replaces the
 * fields shown here and closes with accept(), while Cancel goes straight to reject(). Inserting a
 * timeline changes the memo's text alone, so it reaches the record through Save just as typed text
 * does.
 */
#include "dmprojsettingform.h"

#include "appmessage.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmservices.h"
#include "dmwinhelpers.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "utils.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Cuts one break at most, so that breaks typed on purpose before it survive: "a\n\n" becomes
// "a\n", and "a\r\n" becomes "a".
QString MemoTextToStore(const QString &text)
{
    // The pair has to be tested first: the single-character test below would match its "\n" and
    // leave the "\r" behind.
    if (text.endsWith(QStringLiteral("\r\n")))
        return text.chopped(2);
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        return text.chopped(1);
    return text;
}

TDM_ProjSettingForm::TDM_ProjSettingForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDM_ProjSettingForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(16, 14, 16, 12);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // A label is placed at row and its field at row++, so the increment belongs to the last item
    // of each grid line.
    int row = 0;

    Label_ProjectName = new QLabel(BKPanel);
    Edit_ProjectName = new QLineEdit(BKPanel);
    Edit_ProjectName->setObjectName(QStringLiteral("Edit_ProjectName"));
    Edit_ProjectName->setMaxLength(20);
    grid->addWidget(Label_ProjectName, row, 0);
    grid->addWidget(Edit_ProjectName, row++, 1);

    Label_IPSeg = new QLabel(BKPanel);
    auto *seg = new QHBoxLayout;
    // Each call also appends the box to seg, so the order of the calls, with the dots between
    // them, is the order on screen.
    auto makeSpin = [&](const char *name) {
        auto *s = new QSpinBox(BKPanel);
        s->setObjectName(QLatin1String(name));
        s->setRange(0, 254);
        s->setMinimumWidth(64);
        seg->addWidget(s);
        return s;
    };
    SpinEdit_IP1 = makeSpin("SpinEdit_IP1");
    seg->addWidget(new QLabel(QStringLiteral("."), BKPanel));
    SpinEdit_IP2 = makeSpin("SpinEdit_IP2");
    seg->addWidget(new QLabel(QStringLiteral("."), BKPanel));
    SpinEdit_IP3 = makeSpin("SpinEdit_IP3");
    seg->addStretch();
    grid->addWidget(Label_IPSeg, row, 0);
    grid->addLayout(seg, row++, 1);

    Label_SystemType = new QLabel(BKPanel);
    auto *series = new QHBoxLayout;
    RB_RW = new QRadioButton(QStringLiteral("RW"), BKPanel);
    RB_RW->setObjectName(QStringLiteral("RB_RW"));
    RB_M7 = new QRadioButton(QStringLiteral("M7"), BKPanel);
    RB_M7->setObjectName(QStringLiteral("RB_M7"));
    // The group makes the two buttons exclusive; Btn_SaveClick depends on this when it takes "not
    // RW" to mean M7.
    auto *group = new QButtonGroup(this);
    group->addButton(RB_RW);
    group->addButton(RB_M7);
    series->addWidget(RB_RW);
    series->addWidget(RB_M7);
    series->addStretch();
    grid->addWidget(Label_SystemType, row, 0);
    grid->addLayout(series, row++, 1);

    Label_Description = new QLabel(BKPanel);
    Memo_Description = new QPlainTextEdit(BKPanel);
    Memo_Description->setObjectName(QStringLiteral("Memo_Description"));
    Memo_Description->setMinimumHeight(60);
    grid->addWidget(Label_Description, row, 0, Qt::AlignTop);
    grid->addWidget(Memo_Description, row++, 1);

    Label_Mark = new QLabel(BKPanel);
    Memo_Mark = new QPlainTextEdit(BKPanel);
    Memo_Mark->setObjectName(QStringLiteral("Memo_Mark"));
    Memo_Mark->setMinimumHeight(120);
    grid->addWidget(Label_Mark, row, 0, Qt::AlignTop);
    grid->addWidget(Memo_Mark, row++, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    Btn_InsertTimeline = new QPushButton(BKPanel);
    Btn_InsertTimeline->setObjectName(QStringLiteral("Btn_InsertTimeline"));
    Btn_Save = new QPushButton(BKPanel);
    Btn_Save->setObjectName(QStringLiteral("Btn_Save"));
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    // Push buttons in a QDialog are auto-default, so without this Enter in the name field would
    // click one of them.
    for (QPushButton *b : {Btn_InsertTimeline, Btn_Save, Btn_Cancel})
        b->setAutoDefault(false);
    buttons->addWidget(Btn_InsertTimeline);
    buttons->addStretch();
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);
    Connect(Btn_InsertTimeline, &QPushButton::clicked, this, [this] { Btn_InsertTimelineClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(480, 420);
    LoadProject();
    ApplyLanguage();
}

// Captions are set here and not where the controls are created, so that a further call can show
// them in another language. "RW" and "M7" are fixed texts and stay out of it.
void TDM_ProjSettingForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_ProjectSetting);
    Label_ProjectName->setText(APP_DM_Label_ProjectName);
    Label_IPSeg->setText(APP_DM_Label_IPSeg);
    Label_SystemType->setText(APP_DM_Label_SystemType);
    Label_Description->setText(APP_DM_Label_ProjectDesc);
    Label_Mark->setText(APP_DM_Label_ProjectMark);
    Btn_InsertTimeline->setText(APP_DM_Btn_InsertTimeline);
    Btn_Save->setText(APP_Btn_Save);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

void TDM_ProjSettingForm::LoadProject()
{
    const TProjectInfo p = DMBiz().GetProjectInfo();
    SpinEdit_IP1->setValue(GetIPFirstOctet(p.IP));
    SpinEdit_IP2->setValue(GetIPSecondOctet(p.IP));
    SpinEdit_IP3->setValue(GetIPThirdOctet(p.IP));
    Edit_ProjectName->setText(p.ProjectName);
    Memo_Description->setPlainText(p.Description);
    Memo_Mark->setPlainText(p.Mark);
    (p.SystemType == stM7 ? RB_M7 : RB_RW)->setChecked(true);
}

// Disabled controls keep their values, so Save still writes the loaded segment and series when
// they are locked.
void TDM_ProjSettingForm::SetSegmentEditable(bool editable)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{SpinEdit_IP1, SpinEdit_IP2, SpinEdit_IP3, RB_RW, RB_M7})
        w->setEnabled(editable);
}

void TDM_ProjSettingForm::Btn_InsertTimelineClick()
{
    // Four lines after the text, the first one empty: on an empty mark too,
    // where appending a paragraph would fill the empty first line.
    const QString rule(39, QLatin1Char('-'));
    const QStringList lines{QString(), rule, DateTimeToStr(QDateTime::currentDateTime()), rule};
    // A separate cursor on the document is used, so the place where the user's caret or selection
    // stands has no effect on where the text goes.
    QTextCursor cursor(Memo_Mark->document());
    cursor.movePosition(QTextCursor::End);
    // With the mark "abc" the lines become "abc", empty, rule, time, rule. An empty mark already
    // has its first block, and the empty line of the list takes that one.
    if (!Memo_Mark->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(lines.join(QLatin1Char('\n')));
    // Moves the memo's own caret behind the inserted text, so the next line scrolls there and
    // typing goes on after the last rule.
    Memo_Mark->setTextCursor(cursor);
    Memo_Mark->ensureCursorVisible();
}

void TDM_ProjSettingForm::Btn_SaveClick()
{
    // Trimming comes before the test, so a name made of blanks is refused like an empty one. The
    // refusal raises, and nothing below it runs.
    const QString name = Edit_ProjectName->text().trimmed();
    if (name.isEmpty())
        ShowErrorAndAbort(APP_DM_Tip_InputProjectName);
    TDM_BizObject &biz = DMBiz();
    // Starting from the stored record keeps those of its fields that this dialog does not show.
    TProjectInfo p = biz.GetProjectInfo();
    p.IP = QStringLiteral("%1.%2.%3.1")
               .arg(SpinEdit_IP1->value())
               .arg(SpinEdit_IP2->value())
               .arg(SpinEdit_IP3->value());
    p.ProjectName = name;
    p.Description = MemoTextToStore(Memo_Description->toPlainText());
    p.Mark = MemoTextToStore(Memo_Mark->toPlainText());
    p.SystemType = RB_RW->isChecked() ? stRW : stM7;
    // accept() comes after the save, so an exception from it leaves the dialog unaccepted and the
    // input in place.
    biz.SaveProjectInfo(p);
    accept();
}
