/*
 * Implements the two windows for project-wide defaults: the guard-centre call order with its
 * default input, and the event upload targets. The shared base builds the target lists and
 * buttons, checks the selection for duplicates and shows the outcome; each derived window loads
 * its values, and its CheckAndStore validates and saves them. Save stores and closes, while the
 * write-to-all button stores first and then runs the downloads, collecting their error lines in
 * FLogList. Validation has no return value: a failed check has to leave through the abort helpers,
 * and the code after it relies on that.
 */
#include "dmdefconfigforms.h"

#include "appmessage.h"
#include "deviceitem.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmprojdefdownload.h"
#include "dmservices.h"
#include "dmwindowcatalog.h"
#include "framework_strings.h"
#include "guardedslot.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Without lines not even the heading is added, so an empty log means that no download reported an
// error; ShowDownloadResult depends on this. Two spacer entries separate a block from the one
// before it.
void AppendDownloadLog(QStringList &log, const QString &heading, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    if (!log.isEmpty())
        log << QStringLiteral(" ") << QStringLiteral(" ");
    log << heading << lines;
}

// Accepts digits, capital A to J and at most one dash. "12-3" passes, "1-2-3" stops at its second
// dash, and "12K" or a lower-case "a" stops as an invalid character.
void CheckDefGLInputText(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        ShowErrorAndAbort(App_DM_Tip_InptuDefGLInput);
    int dashes = 0;
    for (const QChar c : text) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('J')) || c == QLatin1Char('-');
        if (!ok)
            ShowErrorAndAbort(App_DM_Tip_InvalidDefGLInputChar);
        if (c == QLatin1Char('-') && ++dashes > 1)
            ShowErrorAndAbort(App_DM_Tip_InvalidDefGLInput);
    }
}

// ---- shared ---------------------------------------------------------------------

TDM_BaseDefConfigForm::TDM_BaseDefConfigForm(int targets, QWidget *owner) : TBaseForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    // Left empty here for the derived window to fill; it sits above the target group.
    FTopLayout = new QGridLayout;
    layout->addLayout(FTopLayout);

    GB_Targets = new QGroupBox(BKPanel);
    auto *grid = new QGridLayout(GB_Targets);
    grid->setHorizontalSpacing(10);
    // Loaded once and used for every list, so all of them offer the same choices.
    const TDeviceNameList choices = DMBiz().LoadGLandPC();
    // Two columns of lists once there are more than four.
    const int perColumn = targets > 4 ? (targets + 1) / 2 : targets;
    for (int i = 0; i < targets; ++i) {
        auto *label = new QLabel(GB_Targets);
        auto *combo = new QComboBox(GB_Targets);
        combo->setObjectName(QStringLiteral("CB_Target%1").arg(i + 1));
        combo->setMinimumWidth(220);
        FillTargetCombo(*combo, choices);
        // Each column of lists takes two grid columns, label and combo. With 8 targets perColumn
        // is 4, so i = 5 lands in row 1 with its label in column 2 and its combo in column 3.
        const int column = (i / perColumn) * 2;
        grid->addWidget(label, i % perColumn, column);
        grid->addWidget(combo, i % perColumn, column + 1);
        grid->setColumnStretch(column + 1, 1);
        Label_Targets << label;
        CB_Targets << combo;
    }
    layout->addWidget(GB_Targets);

    auto *buttons = new QHBoxLayout;
    Btn_WriteToAll = new QPushButton(BKPanel);
    Btn_WriteToAll->setObjectName(QStringLiteral("Btn_WriteToAll"));
    Btn_Save = new QPushButton(BKPanel);
    Btn_Save->setObjectName(QStringLiteral("Btn_Save"));
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    // In a dialog Qt makes push buttons auto-default, so Enter in a field would otherwise press
    // one of them, possibly the one that writes to all devices.
    for (QPushButton *b : {Btn_WriteToAll, Btn_Save, Btn_Cancel})
        b->setAutoDefault(false);
    buttons->addWidget(Btn_WriteToAll);
    buttons->addStretch();
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);
    Connect(Btn_WriteToAll, &QPushButton::clicked, this, [this] { Btn_WriteToAllClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(targets > 4 ? 640 : 440, sizeHint().height());
}

void TDM_BaseDefConfigForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Btn_WriteToAll->setText(APP_DM_Btn_WriteToAllDevice);
    Btn_Save->setText(APP_Btn_Save);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

QList<int> TDM_BaseDefConfigForm::CheckedTargets(const QString &duplicateText) const
{
    QList<int> values;
    for (int n = 0; n < CB_Targets.size(); ++n) {
        const int v = SelectedTargetValue(*CB_Targets[n]);
        // Only real targets must be unique; any number of lists may stay on kNoTarget. The message
        // names the later list, counted from 1: with 5, none, 5 it reports list 3.
        if (v != kNoTarget && values.contains(v))
            ShowErrorAndAbort(QString(duplicateText).replace(QStringLiteral("%d"), QString::number(n + 1)));
        values << v;
    }
    return values;
}

void TDM_BaseDefConfigForm::Btn_SaveClick()
{
    // No result is tested, so accept is reached only because a failed check aborts inside
    // CheckAndStore and leaves the window open.
    CheckAndStore();
    accept();
}

void TDM_BaseDefConfigForm::ShowDownloadResult(const QString &successText) const
{
    if (FLogList.isEmpty())
        ShowInfo(successText);
    else
        ShowError(FLogList.join(QLatin1Char('\n')));
}

// ---- guard-centre priority -------------------------------------------------------

TDM_DefGLConfigForm::TDM_DefGLConfigForm(QWidget *owner) : TDM_BaseDefConfigForm(8, owner)
{
    setObjectName(QStringLiteral("TDM_DefGLConfigForm"));
    auto *top = static_cast<QGridLayout *>(FTopLayout);
    Label_DefGLInput = new QLabel(BKPanel);
    Edit_DefGLInput = new QLineEdit(BKPanel);
    Edit_DefGLInput->setObjectName(QStringLiteral("Edit_DefGLInput"));
    Edit_DefGLInput->setMaxLength(8);
    Edit_DefGLInput->setMaximumWidth(140);
    top->addWidget(Label_DefGLInput, 0, 0);
    top->addWidget(Edit_DefGLInput, 0, 1);
    top->setColumnStretch(2, 1);
    // The base sized the window while the top layout was still empty; the input row added since
    // needs the extra height.
    resize(width(), sizeHint().height());

    const TProjectInfo p = DMBiz().GetProjectInfo();
    Edit_DefGLInput->setText(p.DefGLInput);
    for (int i = 0; i < CB_Targets.size(); ++i)
        SelectTargetValue(*CB_Targets[i], p.GL[size_t(i)]);
    // Called here and not in the base constructor, where a virtual call would not reach this class
    // and its label would not exist yet.
    ApplyLanguage();
}

void TDM_DefGLConfigForm::ApplyLanguage()
{
    TDM_BaseDefConfigForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_DefGuardCenterPriority);
    Label_DefGLInput->setText(APP_DM_Label_DefGLInput);
    GB_Targets->setTitle(APP_DM_Label_DefGLCallOrder);
    const QString *labels[] = {&APP_DM_Label_GL1, &APP_DM_Label_GL2, &APP_DM_Label_GL3, &APP_DM_Label_GL4,
                               &APP_DM_Label_GL5, &APP_DM_Label_GL6, &APP_DM_Label_GL7, &APP_DM_Label_GL8};
    // The loop runs over the created labels, so the array needs at least as many texts as the
    // target count passed to the base constructor.
    for (int i = 0; i < Label_Targets.size(); ++i)
        Label_Targets[i]->setText(*labels[i]);
}

void TDM_DefGLConfigForm::CheckAndStore()
{
    const QString input = Edit_DefGLInput->text().trimmed();
    CheckDefGLInputText(input);
    TDM_BizObject &biz = DMBiz();
    // All checks, this one and the duplicate check, come before the project is touched, so a
    // refused input or order saves nothing.
    AbortIfRefused(biz.CheckCDSInput(QStringLiteral("Root"), input));
    const QList<int> order = CheckedTargets(APP_DM_Tip_CallTransGLIPExist);
    // The stored project is read again and only the input and the order are replaced, which keeps
    // its other settings as they are.
    TProjectInfo p = biz.GetProjectInfo();
    p.DefGLInput = input;
    for (int i = 0; i < 8; ++i)
        p.GL[size_t(i)] = order.value(i, kNoTarget);
    biz.SaveProjectInfo(p);
}

void TDM_DefGLConfigForm::Btn_WriteToAllClick()
{
    // Saving comes first because the common table takes the default input from the stored project.
    // The values stay saved even if a download is then cancelled.
    CheckAndStore();
    FLogList.clear();
    // The common input table carries the default input; it goes first
    // when the program has its download.
    if (const TDMSilentDownload &common = DMWindows().CommonInputDownload()) {
        const TDMDownloadResult r = common(this);
        // An uncompleted download ends the whole run: the priority download does not start and no
        // result is shown.
        if (!r.Completed)
            return;
        AppendDownloadLog(FLogList, APP_DM_Tip_DownCDSErrorList, r.Log);
    }
    TDM_DownloadDefGLTransForm download(this);
    // Its own result display is switched off, because the errors of both downloads are shown
    // together at the end.
    download.FShowResult = false;
    if (ExecDialog(download) != QDialog::Accepted)
        return;
    AppendDownloadLog(FLogList, APP_DM_Tip_DownDefGLErrorList, download.FLogList);
    ShowDownloadResult(APP_DM_Tip_DownloadProjectDefSettingSucc);
}

// ---- event upload ----------------------------------------------------------------

TDM_DefEventUpConfigForm::TDM_DefEventUpConfigForm(QWidget *owner) : TDM_BaseDefConfigForm(4, owner)
{
    setObjectName(QStringLiteral("TDM_DefEventUpConfigForm"));
    const TProjectInfo p = DMBiz().GetProjectInfo();
    for (int i = 0; i < CB_Targets.size(); ++i)
        SelectTargetValue(*CB_Targets[i], p.EventUpIP[size_t(i)]);
    // Needs the labels and lists from the base constructor, so it comes after them.
    ApplyLanguage();
}

void TDM_DefEventUpConfigForm::ApplyLanguage()
{
    TDM_BaseDefConfigForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_DefEventUpConfig);
    GB_Targets->setTitle(APP_DM_Label_EventUp);
    const QString *labels[] = {&APP_DM_Label_EventUpIP1, &APP_DM_Label_EventUpIP2, &APP_DM_Label_EventUpIP3,
                               &APP_DM_Label_EventUpIP4};
    for (int i = 0; i < Label_Targets.size(); ++i)
        Label_Targets[i]->setText(*labels[i]);
}

void TDM_DefEventUpConfigForm::CheckAndStore()
{
    const QList<int> targets = CheckedTargets(APP_DM_Tip_EventUpIPExist);
    TDM_BizObject &biz = DMBiz();
    TProjectInfo p = biz.GetProjectInfo();
    // The bound of 4 matches the number of lists passed to the base constructor; value() would
    // fill a missing entry with kNoTarget.
    for (int i = 0; i < 4; ++i)
        p.EventUpIP[size_t(i)] = targets.value(i, kNoTarget);
    biz.SaveProjectInfo(p);
}

void TDM_DefEventUpConfigForm::Btn_WriteToAllClick()
{
    // A duplicate target aborts here, before the old log is cleared or any download starts.
    CheckAndStore();
    FLogList.clear();
    TDM_DownloadDefEventUpForm download(this);
    download.FShowResult = false;
    // If the download window is not accepted, its log is dropped and no message appears, though
    // the targets are already saved.
    if (ExecDialog(download) != QDialog::Accepted)
        return;
    AppendDownloadLog(FLogList, APP_DM_Tip_DownDefEventUpErrorList, download.FLogList);
    ShowDownloadResult(APP_DM_Tip_DownloadDefEventUpSucc);
}
