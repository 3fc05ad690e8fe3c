/*
 * Runs a download in short timer steps inside a dialog, so the window can react between them. The
 * first showing starts DownloadTimer, which calls the derived class's DoDownloadStep and
 * HasMoreSteps; DownloadEnded then reports from FLogList and closes the window. Btn_StopClick and
 * reject halt the runner first and close the dialog themselves.
 */
#include "dmdownloadform.h"

#include "appmessage.h"
#include "deviceitem.h"
#include "devicemgr_strings.h"
#include "framework_strings.h"
#include "guardedslot.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TDM_BaseDownloadForm::TDM_BaseDownloadForm(QWidget *owner) : TBaseForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(10);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    Label_TipCaption = new QLabel(BKPanel);
    Label_Tip = new QLabel(BKPanel);
    Label_Tip->setObjectName(QStringLiteral("Label_Tip"));
    Label_Tip->setTextFormat(Qt::PlainText);
    Label_Tip->setMinimumWidth(320);
    Label_Progress = new QLabel(BKPanel);
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // A range of 0 to 0 makes the bar a busy indicator until a real maximum is set.
    ProgressBar->setRange(0, 0);
    ProgressBar->setValue(0);
    grid->addWidget(Label_TipCaption, 0, 0);
    grid->addWidget(Label_Tip, 0, 1);
    grid->addWidget(Label_Progress, 1, 0);
    grid->addWidget(ProgressBar, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_Stop = new QPushButton(BKPanel);
    Btn_Stop->setObjectName(QStringLiteral("Btn_Stop"));
    // Buttons in a QDialog are auto-default, so without this the Enter key could press Stop.
    Btn_Stop->setAutoDefault(false);
    buttons->addWidget(Btn_Stop);
    layout->addLayout(buttons);
    Connect(Btn_Stop, &QPushButton::clicked, this, &TDM_BaseDownloadForm::Btn_StopClick);

    resize(520, sizeHint().height());

    DownloadTimer = new TStepRunner(this, TStepRunner::kDownloadIntervalMs);
    DownloadTimer->setObjectName(QStringLiteral("DownloadTimer"));
    // Needs the labels and the button created above. Called from a constructor, it reaches this
    // class's version and not a derived override, so a derived window has to set its own texts.
    ApplyLanguage();
}

void TDM_BaseDownloadForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Label_TipCaption->setText(APP_Label_Tip);
    Label_Progress->setText(App_Label_Progress);
    Btn_Stop->setText(APP_Btn_Stop);
}

void TDM_BaseDownloadForm::AddLog(const TDeviceItem &device, const QString &message)
{
    FLogList << device.GetDeviceIPName() + QStringLiteral(": ") + message;
}

void TDM_BaseDownloadForm::ShowLog() const
{
    ShowError(FLogList.join(QLatin1Char('\n')));
}

void TDM_BaseDownloadForm::ShowTip(const QString &text)
{
    Label_Tip->setText(text);
}

void TDM_BaseDownloadForm::StepProgress(int by)
{
    // QProgressBar ignores a value beyond its range, so the sum is capped: at 9 of 10, a step of 3
    // gives 10 instead of leaving the bar at 9.
    ProgressBar->setValue(std::min(ProgressBar->maximum(), ProgressBar->value() + by));
}

QString TDM_BaseDownloadForm::SuccessText() const
{
    return DMText_DownloadSucceed;
}

void TDM_BaseDownloadForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (FFirstActive) {
        // Cleared before the start, so a show event arriving during FormActivate cannot start the
        // download twice.
        FFirstActive = false;
        FormActivate();
    }
}

void TDM_BaseDownloadForm::FormActivate()
{
    DownloadTimer->Start([this] { DoDownloadStep(); }, [this] { return HasMoreSteps(); },
                         [this](TStepRunner::TEnd end) { DownloadEnded(end); });
}

void TDM_BaseDownloadForm::DownloadEnded(TStepRunner::TEnd end)
{
    // Whoever stopped the runner closes the dialog with reject, so neither a result box nor accept
    // may follow here.
    if (end == TStepRunner::TEnd::Stopped)
        return;
    if (FShowResult) {
        if (!FLogList.isEmpty())
            ShowLog();
        else
            ShowInfo(SuccessText());
    }
    accept();
}

void TDM_BaseDownloadForm::Btn_StopClick()
{
    DownloadTimer->Stop();
    // Calls the base version directly, because this class's own reject is the one that asks the
    // question.
    QDialog::reject();
}

void TDM_BaseDownloadForm::reject()
{
    if (DownloadTimer->Running()) {
        // No step runs while the question is open.
        DownloadTimer->Pause();
        if (!ShowConfirm(APP_DM_Tip_QueryStopDownload)) {
            DownloadTimer->Resume();
            return;
        }
        DownloadTimer->Stop();
    }
    QDialog::reject();
}
