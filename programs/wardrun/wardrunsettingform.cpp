/*
 * Runs two dialogs: a password prompt that closes with OK once the caller's check function accepts
 * the text, and a six-page settings window. The settings window builds its pages, copies the
 * console's settings into the widgets, lets handlers grey out dependent controls during editing,
 * and on OK validates the input before copying it back. It works on two shared stores,
 * WardrunSettings() and WardrunOptions(), the second also loaded and saved through the TAppOption
 * passed in. No widget value reaches them before validation has passed; the room table is separate
 * and is edited straight through its dataset. Several combo boxes are stored by position, so the
 * order of their entries is part of the saved data.
 */
#include "wardrunsettingform.h"

#include "appmessage.h"
#include "apppaths.h"
#include "console_strings.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "language.h"
#include "placeholders.h"
#include "sysipconfig.h"
#include "utils.h"
#include "wardrunoptions.h"
#include "wardrunsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLabel *PlainLabel(const QString &text, QWidget *parent)
{
    // A QLabel guesses the format by default, so a translated text or a station name holding
    // something like "<b>" would be taken for markup; plain text shows it as written.
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// "&&" in a caption stands for one "&" shown.
QString Shown(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QPushButton *Button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in an edit field
    // would then press one of them. With this off, Enter reaches a button only where setDefault is
    // called, as the password prompt does for its OK.
    b->setAutoDefault(false);
    return b;
}

// The path relative to the program folder when it lies inside it.
QString RelativeToProgram(const QString &absolute)
{
    // Cuts off as many characters as the program folder has and turns the remaining slashes into
    // backslashes: with "C:/App/" as program folder, "C:/App/Snap/" becomes ".\Snap\". The
    // comparison is case-sensitive, so the same folder spelled in another case stays absolute.
    const QString app = AppPath();
    if (absolute.startsWith(app))
        return QStringLiteral(".\\") +
               QString(absolute.mid(app.size())).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A path outside the program folder keeps its forward slashes.
    return absolute;
}

}  // namespace

// ---- password prompt

TWardrunPasswordForm::TWardrunPasswordForm(std::function<bool(const QString &)> check, QWidget *owner)
    : TBaseWhiteForm(owner), FCheck(std::move(check))
{
    // The prompt holds no password itself and leaves the verdict to the check function it was
    // given. The widgets start without texts, which is why ApplyLanguage has to come after the
    // last of them is created.
    setObjectName(QStringLiteral("TWardrunPasswordForm"));
    resize(320, 150);
    auto *grid = new QGridLayout(ClientPanel);
    Label_Password = PlainLabel(QString(), ClientPanel);
    Edit_Password = new QLineEdit(ClientPanel);
    Edit_Password->setEchoMode(QLineEdit::Password);
    Btn_OK = Button(QString(), ClientPanel);
    Btn_Cancel = Button(QString(), ClientPanel);
    // Enter in the password field confirms the prompt.
    Btn_OK->setDefault(true);
    grid->addWidget(Label_Password, 0, 0);
    grid->addWidget(Edit_Password, 0, 1, 1, 2);
    grid->addWidget(Btn_OK, 1, 1);
    grid->addWidget(Btn_Cancel, 1, 2);
    Connect(Btn_OK, &QPushButton::clicked, this, &TWardrunPasswordForm::Btn_OKClick);
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplyLanguage();
}

// Needs every widget of the prompt to exist, except the base form's caption label, which may be
// null and is tested.
void TWardrunPasswordForm::ApplyLanguage()
{
    TBaseWhiteForm::ApplyLanguage();
    setWindowTitle(APP_Wardrun_Caption_InputPassword);
    if (Label_Caption)
        Label_Caption->setText(APP_Wardrun_Caption_InputPassword);
    Label_Password->setText(APP_Wardrun_Label_Password);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

void TWardrunPasswordForm::Btn_OKClick()
{
    // The empty function is tested first because calling it would throw; a prompt without a check
    // function therefore refuses whatever is typed. On refusal the window stays open with the text
    // selected, so the next attempt overwrites it.
    if (!FCheck || !FCheck(Edit_Password->text())) {
        ShowError(App_Wardrun_Tip_InvalidPassword);
        Edit_Password->selectAll();
        return;
    }
    accept();
}

// ---- settings window

TWardrunSettingForm::TWardrunSettingForm(TAppOption *options, const QList<TWardrunDSChoice> &stations,
                                         const QStringList &localIPs, QWidget *owner)
    : TBaseWhiteForm(owner), FOptions(options), FStations(stations), FLocalIPs(localIPs)
{
    setObjectName(QStringLiteral("TWardrunSettingForm"));
    resize(720, 560);
    auto *outer = new QVBoxLayout(ClientPanel);
    auto *body = new QHBoxLayout;
    auto *labels = new QVBoxLayout;
    labels->setSpacing(2);
    // The position of a label in PageLabels is the index of its page in the stack. The labels are
    // no buttons, so their clicks arrive through eventFilter.
    for (int i = 0; i < 6; ++i) {
        auto *l = PlainLabel(QString(), ClientPanel);
        l->setFixedSize(130, 30);
        l->setAlignment(Qt::AlignCenter);
        l->installEventFilter(this);
        labels->addWidget(l);
        PageLabels << l;
    }
    labels->addStretch();
    body->addLayout(labels);
    Pages = new QStackedWidget(ClientPanel);
    body->addWidget(Pages, 1);
    outer->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_OK = Button(QString(), ClientPanel);
    Btn_Cancel = Button(QString(), ClientPanel);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    outer->addLayout(buttons);
    Connect(Btn_OK, &QPushButton::clicked, this, &TWardrunSettingForm::Btn_OKClick);
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The order of these calls gives the pages their indices, and ApplyLanguage names the page
    // labels in the same order. A page added or moved here must be added or moved there too, along
    // with the label count of six.
    BuildGeneral();
    BuildAlarm();
    BuildLayout();
    BuildHandset();
    BuildSecurity();
    BuildRooms();
    // Must run before ApplyLanguage: it adds the two play time entries to an empty combo box, and
    // ApplyLanguage then clears and refills that box while keeping the position. In the reverse
    // order the box would end up with four entries.
    LoadSettings();
    ApplyLanguage();
    SelectPage(0);
}

TWardrunSettingForm::~TWardrunSettingForm() = default;

// Creates the widgets first and arranges them in rows afterwards. Row captions are set here, while
// check boxes and radio buttons stay blank until ApplyLanguage; the language list stays empty
// until LoadSettings.
void TWardrunSettingForm::BuildGeneral()
{
    auto *page = new QWidget;
    auto *f = new QFormLayout(page);
    Edit_IP = new QComboBox(page);
    // The machine's own addresses are suggestions; another one can be typed, so the text and not
    // the position counts, and CheckInput has to validate it.
    Edit_IP->setEditable(true);
    Edit_IP->addItems(FLocalIPs);
    Edit_CameraIP = new QLineEdit(page);
    Chk_IMCallUseIPCamera = new QCheckBox(page);
    Chk_GLCallUseIPCamera = new QCheckBox(page);
    Edit_CapturePath = new QLineEdit(page);
    Btn_CapturePath = Button(QStringLiteral("..."), page);
    RB_CapBmp = new QRadioButton(page);
    RB_CapJPEG = new QRadioButton(page);
    Edit_RecordPath = new QLineEdit(page);
    Btn_RecordPath = Button(QStringLiteral("..."), page);
    Chk_AutoCallRecord = new QCheckBox(page);
    Chk_AutoMonRecord = new QCheckBox(page);
    CB_Language = new QComboBox(page);
    Chk_Big5ShortMessage = new QCheckBox(page);
    CB_VideoType = new QComboBox(page);
    CB_VideoType->addItems({QStringLiteral("PAL"), QStringLiteral("NTSC")});
    Chk_Video_mar = new QCheckBox(page);
    Chk_OSD_DateTime = new QCheckBox(page);
    Chk_OSD_Name = new QCheckBox(page);
    Edit_MaxCallTime = new QSpinBox(page);
    // The spin box clamps what it is given: a stored value of 10 is shown as 30, and OK then
    // stores 30. The monitor limit below behaves the same way with its own range.
    Edit_MaxCallTime->setRange(30, 300);
    Edit_MaxMonitorTime = new QSpinBox(page);
    Edit_MaxMonitorTime->setRange(30, 3600);

    // Puts several widgets side by side in one form row. Adding them to the layout makes them
    // children of the new container, the zero margins keep them in line with the single-widget
    // rows, and the stretch pushes them to the left.
    auto row = [page](std::initializer_list<QWidget *> ws) {
        auto *w = new QWidget(page);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        for (QWidget *x : ws)
            h->addWidget(x);
        h->addStretch();
        return w;
    };
    f->addRow(PlainLabel(APP_Wardrun_Label_IP, page), Edit_IP);
    f->addRow(PlainLabel(APP_Wardrun_Label_CameraIP, page), Edit_CameraIP);
    f->addRow(QString(), row({Chk_IMCallUseIPCamera, Chk_GLCallUseIPCamera}));
    auto *cap = row({Edit_CapturePath, Btn_CapturePath});
    Edit_CapturePath->setMinimumWidth(280);
    f->addRow(PlainLabel(APP_Wardrun_Label_CapturePath, page), cap);
    // Radio buttons exclude each other through a common parent, so both have to go into the same
    // row container.
    f->addRow(PlainLabel(APP_Wardrun_Label_CapFileFormat, page), row({RB_CapBmp, RB_CapJPEG}));
    Edit_RecordPath->setMinimumWidth(280);
    f->addRow(PlainLabel(APP_Wardrun_Label_RecordPath, page), row({Edit_RecordPath, Btn_RecordPath}));
    f->addRow(QString(), row({Chk_AutoCallRecord, Chk_AutoMonRecord}));
    f->addRow(PlainLabel(APP_Label_Language, page), row({CB_Language, Chk_Big5ShortMessage}));
    f->addRow(PlainLabel(APP_Wardrun_Label_VideoType, page), row({CB_VideoType, Chk_Video_mar}));
    f->addRow(PlainLabel(APP_Wardrun_Label_Title_OSD, page), row({Chk_OSD_DateTime, Chk_OSD_Name}));
    f->addRow(PlainLabel(APP_Wardrun_Label_MacCallTime, page), Edit_MaxCallTime);
    f->addRow(PlainLabel(APP_Wardrun_Label_MaxMonitorTime, page), Edit_MaxMonitorTime);
    Pages->addWidget(page);

    // The check box belongs to the language code "CHT" alone and follows the entry picked in the
    // box, before that language is put in force by OK.
    Connect(CB_Language, &QComboBox::currentIndexChanged, this, [this] {
        Chk_Big5ShortMessage->setVisible(CB_Language->currentData().toString() == QLatin1String("CHT"));
    });
    // Opens the folder dialog at the absolute form of the text entered, and keeps that text when
    // the dialog returns nothing. cleanPath drops a trailing slash, so one is added again and the
    // stored folder ends in a separator: picking "C:/App/Snap" below a program folder "C:/App/"
    // yields ".\Snap\".
    auto pickFolder = [this](QLineEdit *edit, const QString &caption, const QString &title) {
        const QString dir = UIService().GetExistingDirectory(caption + QStringLiteral(" - ") + title,
                                                             GetWardrunAbsolutePath(edit->text()));
        if (!dir.isEmpty())
            edit->setText(RelativeToProgram(QDir::cleanPath(dir) + QLatin1Char('/')));
    };
    // pickFolder is a local of this method and has to be captured by value; a reference to it
    // would dangle by the time the button is clicked.
    Connect(Btn_CapturePath, &QPushButton::clicked, this, [=, this] {
        pickFolder(Edit_CapturePath, APP_Wardrun_Label_SelectCapturePath, APP_Wardrun_Label_CapturePath);
    });
    Connect(Btn_RecordPath, &QPushButton::clicked, this, [=, this] {
        pickFolder(Edit_RecordPath, APP_Wardrun_Label_SelectRecordPath, APP_Wardrun_Label_RecordPath);
    });
}

void TWardrunSettingForm::BuildAlarm()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *top = new QFormLayout;
    chk_AlarmSoundShowTipWin = new QCheckBox(page);
    chk_AlarmSound_Sound = new QCheckBox(page);
    Edit_AlarmSound_SoundFile = new QLineEdit(page);
    Btn_AlarmSoundFile = Button(QStringLiteral("..."), page);
    // Stays empty here; LoadSettings fills it and ApplyLanguage refills it with translated
    // entries.
    CB_AlarmSound_PlayTime = new QComboBox(page);
    CB_AlarmSound_IgnoneTime = new QComboBox(page);
    // The position in this list is what gets stored, not the seconds: "20s" is saved as 3.
    // Inserting or reordering entries would change the meaning of settings already saved, and
    // LoadSettings relies on there being eight.
    for (const char *t : {"5s", "10s", "15s", "20s", "30s", "40s", "50s", "60s"})
        CB_AlarmSound_IgnoneTime->addItem(QString::fromLatin1(t));
    top->addRow(chk_AlarmSoundShowTipWin);
    auto *file = new QHBoxLayout;
    file->addWidget(chk_AlarmSound_Sound);
    file->addWidget(Edit_AlarmSound_SoundFile, 1);
    file->addWidget(Btn_AlarmSoundFile);
    top->addRow(file);
    top->addRow(PlainLabel(APP_Wardrun_Label_AlarmSound_PlayTime, page), CB_AlarmSound_PlayTime);
    top->addRow(PlainLabel(APP_Wardrun_Label_AlarmSound_Ignonetime, page), CB_AlarmSound_IgnoneTime);
    v->addLayout(top);
    auto *regions = new QGroupBox(Shown(APP_Wardrun_Label_RegionName), page);
    auto *rg = new QGridLayout(regions);
    // Two regions to a row, each taking a label column and an edit column: i = 5 lands in row 2
    // with its label in column 2 and its edit in column 3.
    for (int i = 0; i < 8; ++i) {
        Label_RegionName[size_t(i)] = PlainLabel(QString(), regions);
        Edit_RegionName[size_t(i)] = new QLineEdit(regions);
        rg->addWidget(Label_RegionName[size_t(i)], i / 2, (i % 2) * 2);
        rg->addWidget(Edit_RegionName[size_t(i)], i / 2, (i % 2) * 2 + 1);
    }
    v->addWidget(regions);
    auto *tips = new QGroupBox(Shown(APP_Wardrun_Label_TipEvent), page);
    auto *tg = new QGridLayout(tips);
    // Three to a row: four leave the longer kinds ("Defense out of home")
    // less room than their texts take.
    for (int i = 0; i < 14; ++i) {
        // Boxes 0 to 5 are the fixed alarm kinds and 6 to 13 the region alarms 1 to 8;
        // ApplyLanguage, LoadSettings and SaveSettings depend on this split. Box 13 sits in row 4,
        // column 1.
        Chk_AlarmTip[size_t(i)] = new QCheckBox(tips);
        tg->addWidget(Chk_AlarmTip[size_t(i)], i / 3, i % 3);
    }
    v->addWidget(tips);
    v->addStretch();
    Pages->addWidget(page);
    Connect(Btn_AlarmSoundFile, &QPushButton::clicked, this, [this] {
        // A sound file inside the program folder is entered in its relative form; a cancelled
        // dialog leaves the field as it was.
        const QString file = UIService().GetOpenFileName(
            APP_Wardrun_Label_SelectSoundFile, GetWardrunAbsoluteSoundFile(Edit_AlarmSound_SoundFile->text()),
            QStringLiteral("Wave File (*.wav)"));
        if (!file.isEmpty())
            Edit_AlarmSound_SoundFile->setText(RelativeToProgram(file));
    });
}

// The controls on this page depend on each other: layout and the maximum option decide which
// channel numbers are offered, and the chosen number decides how many of the start monitors can be
// picked.
void TWardrunSettingForm::BuildLayout()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *top = new QGridLayout;
    chk_OSD_ShowIP = new QCheckBox(page);
    Chk_AutoCollapsList = new QCheckBox(page);
    Chk_AutoSizeList = new QCheckBox(page);
    Edit_DefChannelLayout = new QComboBox(page);
    Edit_DefChannelLayout->addItems({QStringLiteral("4:3"), QStringLiteral("16:9")});
    Edit_DefChannelNum = new QComboBox(page);
    Chk_EnableMaxChannel = new QCheckBox(page);
    top->addWidget(chk_OSD_ShowIP, 0, 0);
    top->addWidget(Chk_AutoCollapsList, 0, 1);
    top->addWidget(Chk_AutoSizeList, 0, 2);
    top->addWidget(PlainLabel(APP_Wardrun_Label_DefChannelLayout, page), 1, 0);
    top->addWidget(Edit_DefChannelLayout, 1, 1);
    top->addWidget(PlainLabel(APP_Wardrun_Label_DefChannelNum, page), 2, 0);
    top->addWidget(Edit_DefChannelNum, 2, 1);
    top->addWidget(Chk_EnableMaxChannel, 2, 2);
    v->addLayout(top);
    auto *mon = new QGroupBox(Shown(APP_Wardrun_Label_MonStart), page);
    auto *mg = new QGridLayout(mon);
    // Twelve pickers match the largest channel number FillChannelNumbers can offer.
    for (int i = 0; i < 12; ++i) {
        auto *c = new QComboBox(mon);
        // The blank first entry means that no station is chosen. It shifts the stations by one, so
        // FStations[0] sits at position 1, and CheckStartMonitors subtracts that one again.
        c->addItem(QString(), QString());
        for (const TWardrunDSChoice &d : FStations)
            c->addItem(d.Text, d.DeviceID);
        Edit_SMonitor[size_t(i)] = c;
        mg->addWidget(PlainLabel(APP_Wardrun_Label_ChannelN.arg(i + 1), mon), i / 2, (i % 2) * 2);
        mg->addWidget(c, i / 2, (i % 2) * 2 + 1);
    }
    v->addWidget(mon);
    v->addStretch();
    Pages->addWidget(page);
    // Automatic sizing is tied to automatic collapsing: switching the latter off also clears the
    // former, so SaveSettings cannot store sizing without collapsing after such a change.
    Connect(Chk_AutoCollapsList, &QCheckBox::toggled, this, [this](bool on) {
        Chk_AutoSizeList->setEnabled(on);
        if (!on)
            Chk_AutoSizeList->setChecked(false);
    });
    Connect(Edit_DefChannelLayout, &QComboBox::currentIndexChanged, this,
            &TWardrunSettingForm::FillChannelNumbers);
    Connect(Chk_EnableMaxChannel, &QCheckBox::toggled, this, &TWardrunSettingForm::FillChannelNumbers);
    Connect(Edit_DefChannelNum, &QComboBox::currentIndexChanged, this,
            &TWardrunSettingForm::UpdateMonitorPickers);
}

// Rebuilds the list as 1 and 4, plus 9 with the maximum option, for 4:3, or as 1 and 6, plus 12,
// for 16:9. Keeping the position rather than the number makes a change of layout turn 4 into 6 and
// 9 into 12.
void TWardrunSettingForm::FillChannelNumbers()
{
    // The selected position stays; a selection on the removed third item
    // moves to the second.
    const int pos = qMax(0, Edit_DefChannelNum->currentIndex());
    const bool wide = Edit_DefChannelLayout->currentIndex() == 1;
    QList<int> numbers{1, wide ? 6 : 4};
    if (Chk_EnableMaxChannel->isChecked())
        numbers << (wide ? 12 : 9);
    // Clearing and refilling moves the current position several times, and each move would run
    // UpdateMonitorPickers on a half-built list. The signals are held back and the pickers are
    // updated once at the end instead.
    const QSignalBlocker block(Edit_DefChannelNum);
    Edit_DefChannelNum->clear();
    for (int n : numbers)
        Edit_DefChannelNum->addItem(QString::number(n), n);
    // With 9 selected at position 2, switching the maximum option off leaves two entries, and
    // min(2, 1) selects 4.
    Edit_DefChannelNum->setCurrentIndex(qMin(pos, int(numbers.size()) - 1));
    UpdateMonitorPickers();
}

// Reads the number kept as the entry's data, not its position; an empty box gives 0, which
// disables all monitor pickers.
int TWardrunSettingForm::SelectedChannelNum() const
{
    return Edit_DefChannelNum->currentData().toInt();
}

// Pickers beyond the channel count are disabled but keep their choice, so going from 6 channels to
// 4 and back before OK loses nothing. CheckStartMonitors skips them and SaveSettings stores them
// as empty.
void TWardrunSettingForm::UpdateMonitorPickers()
{
    const int n = SelectedChannelNum();
    for (int i = 0; i < 12; ++i)
        Edit_SMonitor[size_t(i)]->setEnabled(i < n);
}

void TWardrunSettingForm::BuildHandset()
{
    auto *page = new QWidget;
    auto *f = new QFormLayout(page);
    Chk_UseHandset = new QCheckBox(page);
    CB_ComPort = new QComboBox(page);
    // Saved by position, so the port labelled with number 1 is stored as 0 and number 15 as 14.
    for (int i = 1; i <= 15; ++i)
        CB_ComPort->addItem(APP_Wardrun_Label_ComN.arg(i));
    // Builds one of two equal lists of 13 entries, the normal ring and the alarm ring. The array
    // holds pointers to the language strings, and position n is ring type n, which is the value
    // stored.
    auto rings = [page] {
        auto *c = new QComboBox(page);
        c->addItem(App_Wardrun_Label_RingType0);
        const QString *names[] = {
            &App_Wardrun_Label_RingType1,  &App_Wardrun_Label_RingType2,  &App_Wardrun_Label_RingType3,
            &App_Wardrun_Label_RingType4,  &App_Wardrun_Label_RingType5,  &App_Wardrun_Label_RingType6,
            &App_Wardrun_Label_RingType7,  &App_Wardrun_Label_RingType8,  &App_Wardrun_Label_RingType9,
            &App_Wardrun_Label_RingType10, &App_Wardrun_Label_RingType11, &App_Wardrun_Label_RingType12};
        for (const QString *n : names)
            c->addItem(*n);
        return c;
    };
    CB_RingType = rings();
    TB_RingVolume = new QSlider(Qt::Horizontal, page);
    TB_RingVolume->setRange(0, 10);
    Chk_UseHandsetRingingAlarm = new QCheckBox(page);
    CB_AlarmRingType = rings();
    TB_AlarmRingVolume = new QSlider(Qt::Horizontal, page);
    TB_AlarmRingVolume->setRange(0, 10);
    f->addRow(Chk_UseHandset);
    f->addRow(PlainLabel(App_Wardrun_Label_HSComPort, page), CB_ComPort);
    f->addRow(PlainLabel(App_Wardrun_Label_HSRingType, page), CB_RingType);
    f->addRow(PlainLabel(App_Wardrun_Label_HSRingVolume, page), TB_RingVolume);
    f->addRow(Chk_UseHandsetRingingAlarm);
    f->addRow(PlainLabel(App_Wardrun_Label_HSAlarmRingType, page), CB_AlarmRingType);
    f->addRow(PlainLabel(App_Wardrun_Label_HSAlarmRingVolume, page), TB_AlarmRingVolume);
    Pages->addWidget(page);
    Connect(Chk_UseHandset, &QCheckBox::toggled, this, &TWardrunSettingForm::UpdateHandsetControls);
    Connect(Chk_UseHandsetRingingAlarm, &QCheckBox::toggled, this,
            &TWardrunSettingForm::UpdateHandsetControls);
}

// Two levels of dependence: the port, ring and alarm option need the handset switched on, and the
// alarm ring controls need the alarm option as well. Controls are disabled, not cleared, so a
// ticked alarm option survives switching the handset off and is saved as ticked.
void TWardrunSettingForm::UpdateHandsetControls()
{
    const bool hs = Chk_UseHandset->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{CB_ComPort, CB_RingType, TB_RingVolume, Chk_UseHandsetRingingAlarm})
        w->setEnabled(hs);
    const bool alarm = hs && Chk_UseHandsetRingingAlarm->isChecked();
    CB_AlarmRingType->setEnabled(alarm);
    TB_AlarmRingVolume->setEnabled(alarm);
}

// The two password fields are entry fields for a new password. Leaving both empty keeps an
// existing one, a rule that CheckInput and SaveSettings share.
void TWardrunSettingForm::BuildSecurity()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *pass = new QGroupBox(Shown(APP_Wardrun_Label_SettingPasswordCtrl), page);
    auto *pf = new QFormLayout(pass);
    Chk_SettingPasswordControl = new QCheckBox(pass);
    Edit_SettingPass = new QLineEdit(pass);
    Edit_SettingPassConfirm = new QLineEdit(pass);
    Edit_SettingPass->setEchoMode(QLineEdit::Password);
    Edit_SettingPassConfirm->setEchoMode(QLineEdit::Password);
    pf->addRow(Chk_SettingPasswordControl);
    pf->addRow(PlainLabel(APP_Wardrun_Label_SettingPassword, pass), Edit_SettingPass);
    pf->addRow(PlainLabel(APP_Wardrun_Label_SettingConfirmPassword, pass), Edit_SettingPassConfirm);
    v->addWidget(pass);
    auto *start = new QGroupBox(Shown(APP_Wardrun_Label_StartupAndExit), page);
    auto *sv = new QVBoxLayout(start);
    CB_ExitPassCtrl = new QCheckBox(start);
    CB_AutoStartup = new QCheckBox(start);
    sv->addWidget(CB_ExitPassCtrl);
    sv->addWidget(CB_AutoStartup);
    v->addWidget(start);
    v->addStretch();
    Pages->addWidget(page);
    // The handler runs on a change of state only, so LoadSettings sets the initial state of both
    // fields itself.
    Connect(Chk_SettingPasswordControl, &QCheckBox::toggled, this, [this](bool on) {
        Edit_SettingPass->setEnabled(on);
        Edit_SettingPassConfirm->setEnabled(on);
    });
}

// Edits the Wardrun_RoomInfo table directly through a dataset, with row buttons below the grid.
// LoadSettings and SaveSettings have no part in this page.
void TWardrunSettingForm::BuildRooms()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    Grid_Room = new QTableView(page);
    Grid_Room->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(Grid_Room, 1);
    auto *nav = new QHBoxLayout;
    v->addLayout(nav);
    Pages->addWidget(page);
    // Without options there is no database to query, so the grid stays empty and has no row
    // buttons. The page is already in the stack at this point, which keeps the page count in step
    // with the six labels.
    if (!FOptions)
        return;
    RoomQuery = std::make_unique<TMyADODataSet>(&FOptions->DB());
    RoomQuery->SQL =
        QStringLiteral("SELECT RoomID, IP, DevAddr, RoomInfo FROM Wardrun_RoomInfo ORDER BY IP, DevAddr");
    RoomQuery->KeyFieldName = QStringLiteral("RoomID");
    RoomQuery->AutoGenKey = true;
    RoomQuery->Open();
    FRoomModel = new TDataSetTableModel(RoomQuery.get(), this, true);
    Grid_Room->setModel(FRoomModel);
    // Column 0 is RoomID because it comes first in the SELECT; changing the column order there
    // would hide a different field.
    Grid_Room->setColumnHidden(0, true);
    // Adds one button in reading order. The action is copied into the click handler, since the
    // parameter is gone once this helper returns.
    auto navButton = [&](const QString &text, std::function<void()> act) {
        auto *b = Button(text, page);
        nav->addWidget(b);
        Connect(b, &QPushButton::clicked, this, [act] { act(); });
    };
    navButton(QStringLiteral("+"), [this] { RoomQuery->Append(); });
    // Deleting is skipped on an empty table, where there is no current row to remove.
    navButton(QStringLiteral("-"), [this] {
        if (!RoomQuery->IsEmpty())
            RoomQuery->Delete();
    });
    // Posting is attempted only while a row is being edited or added; in browse state there is
    // nothing to post.
    navButton(QStringLiteral("\u2713"), [this] {
        if (RoomQuery->State() != TDataSetState::dsBrowse)
            RoomQuery->Post();
    });
    navButton(QStringLiteral("\u2715"), [this] { RoomQuery->Cancel(); });
    // Closing and reopening runs the query again, so the rows come back in the order by IP and
    // DevAddr, including ones just added.
    navButton(QStringLiteral("\u21bb"), [this] {
        RoomQuery->Close();
        RoomQuery->Open();
    });
    nav->addStretch();
}

// Sets the texts of widgets that exist by now, so it has to follow the Build methods. Captions of
// form rows and group boxes are not touched here, since those are set while the pages are built.
void TWardrunSettingForm::ApplyLanguage()
{
    TBaseWhiteForm::ApplyLanguage();
    setWindowTitle(APP_Wardrun_Caption_SettingForm);
    if (Label_Caption)
        Label_Caption->setText(APP_Wardrun_Caption_SettingForm);
    // Must list the names in the order in which the constructor builds the pages.
    const QString *pages[] = {
        &APP_Wardrun_Label_General, &APP_Wardrun_Label_AlarmSetting,       &APP_Wardrun_Label_LayoutSetting,
        &App_Wardrun_Label_Handset, &APP_Wardrun_Label_SecurityAndStartup, &APP_Wardrun_Label_RoomInfo};
    for (int i = 0; i < 6; ++i)
        PageLabels[i]->setText(Shown(*pages[i]));
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
    Chk_IMCallUseIPCamera->setText(APP_Wardrun_Label_IMCallUseIPCamera);
    Chk_GLCallUseIPCamera->setText(APP_Wardrun_Label_GLCallUseIPCamera);
    RB_CapBmp->setText(APP_Wardrun_Label_CapBmp);
    RB_CapJPEG->setText(APP_Wardrun_Label_CapJPEG);
    Chk_AutoCallRecord->setText(APP_Wardrun_Label_AutoCallRecord);
    Chk_AutoMonRecord->setText(APP_Wardrun_Label_AutoMonRecord);
    Chk_Big5ShortMessage->setText(App_Wardrun_Label_Big5ShortMessage);
    Chk_Video_mar->setText(APP_Wardrun_Label_Video_mar);
    Chk_OSD_DateTime->setText(APP_Wardrun_Label_OSDDateTime);
    Chk_OSD_Name->setText(APP_Wardrun_Label_OSDName);
    chk_AlarmSoundShowTipWin->setText(APP_Wardrun_Label_AlarmSoundShowTipWin);
    chk_AlarmSound_Sound->setText(APP_Wardrun_Label_AlarmSound);
    {
        // Translated entries cannot be renamed in one go, so the box is refilled and its position
        // restored. An empty box reports -1, which becomes 0.
        const int i = CB_AlarmSound_PlayTime->currentIndex();
        CB_AlarmSound_PlayTime->clear();
        CB_AlarmSound_PlayTime->addItems(
            {APP_Wardrun_Label_PlayTime_Once, APP_Wardrun_Label_PlayTime_Repeat});
        CB_AlarmSound_PlayTime->setCurrentIndex(qMax(0, i));
    }
    const QString *regions[] = {&APP_Wardrun_Label_PAlarmRegionName1, &APP_Wardrun_Label_PAlarmRegionName2,
                                &APP_Wardrun_Label_PAlarmRegionName3, &APP_Wardrun_Label_PAlarmRegionName4,
                                &APP_Wardrun_Label_PAlarmRegionName5, &APP_Wardrun_Label_PAlarmRegionName6,
                                &APP_Wardrun_Label_PAlarmRegionName7, &APP_Wardrun_Label_PAlarmRegionName8};
    for (int i = 0; i < 8; ++i)
        Label_RegionName[size_t(i)]->setText(*regions[i]);
    // This order has to equal that of the tips arrays in LoadSettings and SaveSettings; otherwise
    // a box would be captioned as one kind and switch another.
    const QString *kinds[] = {
        &APP_Wardrun_Label_AlarmType_CallCenter,     &APP_Wardrun_Label_AlarmType_DefendAtHome,
        &APP_Wardrun_Label_AlarmType_ThreatUnDefend, &APP_Wardrun_Label_AlarmType_EmergencyCall,
        &APP_Wardrun_Label_AlarmType_DefendOutHome,  &APP_Wardrun_Label_AlarmType_UnDefend};
    for (int i = 0; i < 6; ++i)
        Chk_AlarmTip[size_t(i)]->setText(*kinds[i]);
    // Region alarms follow the six fixed kinds: i = 2 captions box 8 with region number 3.
    for (int i = 0; i < 8; ++i)
        Chk_AlarmTip[size_t(6 + i)]->setText(
            QStringLiteral("%1 %2").arg(APP_Wardrun_Label_AlarmType_RegionAlarm).arg(i + 1));
    chk_OSD_ShowIP->setText(APP_Wardrun_Label_ShowIP);
    Chk_AutoCollapsList->setText(APP_Wardrun_Label_AutoCollapsList);
    Chk_AutoSizeList->setText(APP_Wardrun_Label_AutoSizeList);
    Chk_EnableMaxChannel->setText(APP_Wardrun_Label_EnableMaxChannel);
    Chk_UseHandset->setText(App_Wardrun_Label_UseHandset);
    Chk_UseHandsetRingingAlarm->setText(App_Wardrun_Label_UseHandsetRingingAlarm);
    Chk_SettingPasswordControl->setText(APP_Wardrun_Label_EnableSettingPasswordCtrl);
    CB_ExitPassCtrl->setText(APP_Wardrun_Label_ExitPasswordCtrl);
    CB_AutoStartup->setText(APP_Wardrun_Label_AutoStartupWardrun);
}

// Turns a mouse press on a page label into a page change and consumes it. For an object that is no
// label the cast gives null, which is not in PageLabels, so the index is -1 and the event goes on
// to the base form.
bool TWardrunSettingForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const int i = PageLabels.indexOf(qobject_cast<QLabel *>(watched));
        if (i >= 0) {
            SelectPage(i);
            return true;
        }
    }
    return TBaseWhiteForm::eventFilter(watched, event);
}

// Restyles all labels at each change, so the previously selected one loses its highlight without
// being remembered.
void TWardrunSettingForm::SelectPage(int index)
{
    Pages->setCurrentIndex(index);
    for (int i = 0; i < PageLabels.size(); ++i)
        PageLabels[i]->setStyleSheet(i == index ? QStringLiteral("background: #2060c0; color: white;")
                                                : QStringLiteral("background: #e4e4e4; color: #606060;"));
}

int TWardrunSettingForm::PageIndex() const
{
    return Pages->currentIndex();
}

// Copies both stores into the widgets, once, during construction. Many check box handlers stay
// silent here because setting a state that is already there emits no signal, which is why
// dependent controls are updated explicitly along the way.
void TWardrunSettingForm::LoadSettings()
{
    const TWardrunSettings &s = WardrunSettings();
    // Languages whose file lies in the program folder.
    for (int i = 0; i < Languages().Count(); ++i) {
        // Languages without a file are left out, so positions in the box can differ from those in
        // Languages(): if language 1 has no file, language 2 sits at position 1. The code kept as
        // entry data lets SaveSettings find the language again.
        const QString code = Languages().Code(i);
        if (QFileInfo::exists(GetProgramDir() + QStringLiteral("Quorvin.") + code))
            CB_Language->addItem(Languages().DisplayName(i), code);
    }
    // When the current language is not in the box, findData gives -1 and the first entry is
    // selected.
    CB_Language->setCurrentIndex(qMax(0, CB_Language->findData(GetCurrLanguageCode())));
    Chk_Big5ShortMessage->setVisible(GetCurrLanguageCode() == QLatin1String("CHT"));

    // Has to come before the option values are read below. Without options the form shows the
    // values already in memory.
    if (FOptions)
        LoadWardrunOptions(*FOptions);
    const TWardrunOptionValues &o = WardrunOptions();

    Edit_IP->setCurrentText(SysIP());
    Edit_CameraIP->setText(SysCamIP());
    Chk_IMCallUseIPCamera->setChecked(s.IMCallUseIPCamera);
    Chk_GLCallUseIPCamera->setChecked(s.GLCallUseIPCamera);
    Edit_CapturePath->setText(s.Capture_Path);
    (s.Capture_Format == QLatin1String("BMP") ? RB_CapBmp : RB_CapJPEG)->setChecked(true);
    Edit_RecordPath->setText(s.Record_Path);
    Chk_AutoCallRecord->setChecked(s.AutoCallRecord);
    Chk_AutoMonRecord->setChecked(s.AutoMonRecord);
    Chk_Big5ShortMessage->setChecked(s.Big5ShortMessage);
    // Any stored value other than "PAL" appears as NTSC, and OK then writes it back as such.
    CB_VideoType->setCurrentIndex(s.VideoType == QLatin1String("PAL") ? 0 : 1);
    Chk_Video_mar->setChecked(s.Video_MaintainAspectRatio);
    Chk_OSD_DateTime->setChecked(s.OSD_DispTime);
    Chk_OSD_Name->setChecked(s.OSD_DispName);
    Edit_MaxCallTime->setValue(s.MaxCallTime);
    Edit_MaxMonitorTime->setValue(s.MaxMonitorTime);

    chk_AlarmSoundShowTipWin->setChecked(s.Alarm_TipShow);
    chk_AlarmSound_Sound->setChecked(s.Alarm_Sound);
    Edit_AlarmSound_SoundFile->setText(s.Alarm_SoundFile);
    CB_AlarmSound_PlayTime->addItems({APP_Wardrun_Label_PlayTime_Once, APP_Wardrun_Label_PlayTime_Repeat});
    // A stored position out of range is pulled to the nearest entry: 5 becomes 1 and -1 becomes 0.
    CB_AlarmSound_PlayTime->setCurrentIndex(qBound(0, s.Alarm_SoundPlayTime, 1));
    // Unlike the play time, a position outside the list is not clamped but replaced by 4, the
    // "30s" entry.
    CB_AlarmSound_IgnoneTime->setCurrentIndex(
        s.Alarm_IgnoneTime >= 0 && s.Alarm_IgnoneTime < 8 ? s.Alarm_IgnoneTime : 4);
    for (int i = 0; i < 8; ++i)
        Edit_RegionName[size_t(i)]->setText(o.AlarmRegionName[size_t(i)]);
    const bool tips[6] = {o.AlarmTip_CallCenter,    o.AlarmTip_DefendAtHome,  o.AlarmTip_ThreatUnDefend,
                          o.AlarmTip_EmergencyCall, o.AlarmTip_DefendOutHome, o.AlarmTip_UnDefend};
    for (int i = 0; i < 6; ++i)
        Chk_AlarmTip[size_t(i)]->setChecked(tips[i]);
    for (int i = 0; i < 8; ++i)
        Chk_AlarmTip[size_t(6 + i)]->setChecked(o.AlarmTip_RegionAlarm[size_t(i)]);

    chk_OSD_ShowIP->setChecked(s.OSD_ShowIP);
    Chk_AutoCollapsList->setChecked(s.AutoCollapsList);
    Chk_AutoSizeList->setChecked(s.AutoCollapsList && s.AutoSizeList);
    // A new check box is unchecked, so loading a false value for collapsing fires no handler;
    // without this line the sizing option would stay enabled.
    Chk_AutoSizeList->setEnabled(s.AutoCollapsList);
    {
        // Both boxes would trigger a refill of the channel numbers; with their signals blocked the
        // list is built once, after both have their values. A layout value other than 0 counts as
        // 16:9.
        const QSignalBlocker b1(Edit_DefChannelLayout), b2(Chk_EnableMaxChannel);
        Edit_DefChannelLayout->setCurrentIndex(s.DefChannelLayout == 0 ? 0 : 1);
        Chk_EnableMaxChannel->setChecked(s.EnableMaxChannel);
    }
    FillChannelNumbers();
    // The list must be filled first, since the stored number is looked up in it. A number not on
    // offer falls back to position 1: 9 stored with the maximum option off shows as 4 in the 4:3
    // layout.
    const int num = Edit_DefChannelNum->findData(s.DefChannelNum);
    Edit_DefChannelNum->setCurrentIndex(num >= 0 ? num : 1);
    for (int i = 0; i < 12; ++i) {
        // A stored station that is not in the list falls back to the blank entry, and OK then
        // stores no station for that channel.
        const int at = Edit_SMonitor[size_t(i)]->findData(s.DefMonitorDS[size_t(i)]);
        Edit_SMonitor[size_t(i)]->setCurrentIndex(s.DefMonitorDS[size_t(i)].isEmpty() || at < 0 ? 0 : at);
    }
    UpdateMonitorPickers();

    Chk_UseHandset->setChecked(s.UseHS);
    CB_ComPort->setCurrentIndex(qBound(0, s.HSComPort, CB_ComPort->count() - 1));
    CB_RingType->setCurrentIndex(qBound(0, s.HSRingIndex, CB_RingType->count() - 1));
    TB_RingVolume->setValue(s.HSRingVolume);
    Chk_UseHandsetRingingAlarm->setChecked(s.HSRingForAlarm);
    CB_AlarmRingType->setCurrentIndex(qBound(0, s.HSAlarmRingIndex, CB_AlarmRingType->count() - 1));
    TB_AlarmRingVolume->setValue(s.HSAlarmRingVolume);
    // Needed even after the check boxes are set: when the handset option is loaded as off, its
    // state does not change and the dependent controls would stay enabled.
    UpdateHandsetControls();

    // The stored settings password is never shown.
    Chk_SettingPasswordControl->setChecked(o.SettingPasswordCtrl);
    // Set directly for the same reason, as loading an unticked option emits no signal.
    Edit_SettingPass->setEnabled(o.SettingPasswordCtrl);
    Edit_SettingPassConfirm->setEnabled(o.SettingPasswordCtrl);
    CB_ExitPassCtrl->setChecked(s.ExitPasswordCtrl);
    CB_AutoStartup->setChecked(o.AutoStartupWardrun);
}

// Checks the start monitors of the active channels in two passes: first that no station is chosen
// twice, then that no two chosen stations share an IP. Reports the first conflict and returns
// false.
bool TWardrunSettingForm::CheckStartMonitors()
{
    const int n = SelectedChannelNum();
    QStringList seen;
    QList<int> chosen;
    for (int i = 0; i < n; ++i) {
        const QString id = Edit_SMonitor[size_t(i)]->currentData().toString();
        if (id.isEmpty())
            continue;
        if (seen.contains(id)) {
            ShowError(
                FillPlaceholders(APP_Wardrun_Tip_SMonitorExist, {Edit_SMonitor[size_t(i)]->currentText()}));
            return false;
        }
        seen << id;
        // Takes off the blank first entry to get the index into FStations, which holds because the
        // pickers were filled from that list in its order.
        chosen << Edit_SMonitor[size_t(i)]->currentIndex() - 1;
    }
    // Compares each pair once: stations 0, 3 and 5 are checked as 0-3, 0-5 and 3-5. Stations
    // without an IP do not count as sharing one.
    for (int a = 0; a < chosen.size(); ++a)
        for (int b = a + 1; b < chosen.size(); ++b) {
            const TWardrunDSChoice &x = FStations[chosen[a]], &y = FStations[chosen[b]];
            if (!x.IP.isEmpty() && x.IP == y.IP) {
                ShowError(FillPlaceholders(APP_Wardrun_Tip_SMonitorSameIP, {x.Text, y.Text}));
                return false;
            }
        }
    return true;
}

// Stops at the first failing rule with a single message and writes nothing, so the user can
// correct the input and press OK again. The more involved monitor check comes last.
bool TWardrunSettingForm::CheckInput()
{
    if (!IsValidIP(Edit_IP->currentText())) {
        ShowError(APP_Wardrun_Tip_InvalidIP);
        return false;
    }
    // The camera address matters only when one of the two call options uses it; with both off,
    // whatever stands in the field is accepted.
    if ((Chk_IMCallUseIPCamera->isChecked() || Chk_GLCallUseIPCamera->isChecked()) &&
        !IsValidIP(Edit_CameraIP->text())) {
        ShowError(APP_Wardrun_Tip_InvalidCamIP);
        return false;
    }
    if (Edit_CapturePath->text().trimmed().isEmpty()) {
        ShowError(APP_Wardrun_Tip_InputCapturePath);
        return false;
    }
    // The folder must already exist, as it is not created here. The text may be relative to the
    // program, so it is resolved before the test.
    if (!QFileInfo(GetWardrunAbsolutePath(Edit_CapturePath->text())).isDir()) {
        ShowError(APP_Wardrun_Tip_InvalidCapturePath);
        return false;
    }
    if (Edit_RecordPath->text().trimmed().isEmpty()) {
        ShowError(APP_Wardrun_Tip_InputRecordPath);
        return false;
    }
    if (!QFileInfo(GetWardrunAbsolutePath(Edit_RecordPath->text())).isDir()) {
        ShowError(APP_Wardrun_Tip_InvalidRecordPath);
        return false;
    }
    // An empty or wrong file name is let through while the alarm sound is switched off.
    if (chk_AlarmSound_Sound->isChecked()) {
        if (Edit_AlarmSound_SoundFile->text().trimmed().isEmpty()) {
            ShowError(APP_Wardrun_Tip_InputAlarmSoundFile);
            return false;
        }
        if (!QFileInfo::exists(GetWardrunAbsoluteSoundFile(Edit_AlarmSound_SoundFile->text()))) {
            ShowError(APP_Wardrun_Tip_InvalidAlarmSoundFile);
            return false;
        }
    }
    // All eight names are required, whether or not the tip for that region is ticked; the message
    // adds the region's label to show which one is blank.
    for (int i = 0; i < 8; ++i)
        if (Edit_RegionName[size_t(i)]->text().trimmed().isEmpty()) {
            ShowError(APP_Wardrun_Tip_InputRegionName + QStringLiteral(": ") +
                      Label_RegionName[size_t(i)]->text());
            return false;
        }
    // With a password already stored and both fields empty, the check is skipped and the old
    // password stays. A first password, or text in either field, requires both fields to be filled
    // and equal.
    if (Chk_SettingPasswordControl->isChecked() &&
        (WardrunOptions().SettingPassword.isEmpty() || !Edit_SettingPass->text().isEmpty() ||
         !Edit_SettingPassConfirm->text().isEmpty())) {
        if (Edit_SettingPass->text().isEmpty()) {
            ShowError(App_Wardrun_Tip_InputSettingPassword);
            return false;
        }
        if (Edit_SettingPassConfirm->text().isEmpty()) {
            ShowError(App_Wardrun_Tip_InputSettingConfirmPassword);
            return false;
        }
        if (Edit_SettingPass->text() != Edit_SettingPassConfirm->text()) {
            ShowError(App_Wardrun_Tip_SettingPasswordError);
            return false;
        }
    }
    return CheckStartMonitors();
}

// Does no checking of its own and relies on CheckInput having returned true just before.
void TWardrunSettingForm::SaveSettings()
{
    TWardrunSettings &s = WardrunSettings();
    TWardrunOptionValues &o = WardrunOptions();
    QString ip = Edit_IP->currentText();
    ip.remove(QLatin1Char(' '));
    SetSysIP(ip);
    QString cam = Edit_CameraIP->text();
    cam.remove(QLatin1Char(' '));
    SetSysCamIP(cam);
    s.IMCallUseIPCamera = Chk_IMCallUseIPCamera->isChecked();
    s.GLCallUseIPCamera = Chk_GLCallUseIPCamera->isChecked();
    s.Capture_Path = Edit_CapturePath->text().trimmed();
    s.Capture_Format = RB_CapBmp->isChecked() ? QStringLiteral("BMP") : QStringLiteral("JPEG");
    s.Record_Path = Edit_RecordPath->text().trimmed();
    s.AutoCallRecord = Chk_AutoCallRecord->isChecked();
    s.AutoMonRecord = Chk_AutoMonRecord->isChecked();
    const QString code = CB_Language->currentData().toString();
    const int lang = Languages().IndexOfCode(code);
    // With no known code in the box, for instance when no language file was found, the current
    // language is left as it is.
    if (lang >= 0)
        SetCurrLanguageIndex(lang);
    // Has to follow the language change above, because it asks for the language now in force. The
    // box is merely hidden for other languages and may still be ticked, so the code is tested as
    // well.
    s.Big5ShortMessage = GetCurrLanguageCode() == QLatin1String("CHT") && Chk_Big5ShortMessage->isChecked();
    s.VideoType = CB_VideoType->currentIndex() == 1 ? QStringLiteral("NTSC") : QStringLiteral("PAL");
    s.Video_MaintainAspectRatio = Chk_Video_mar->isChecked();
    s.OSD_DispTime = Chk_OSD_DateTime->isChecked();
    s.OSD_DispName = Chk_OSD_Name->isChecked();
    s.MaxCallTime = Edit_MaxCallTime->value();
    s.MaxMonitorTime = Edit_MaxMonitorTime->value();
    s.Alarm_TipShow = chk_AlarmSoundShowTipWin->isChecked();
    s.Alarm_Sound = chk_AlarmSound_Sound->isChecked();
    s.Alarm_SoundFile = Edit_AlarmSound_SoundFile->text().trimmed();
    s.Alarm_SoundPlayTime = CB_AlarmSound_PlayTime->currentIndex();
    s.Alarm_IgnoneTime = CB_AlarmSound_IgnoneTime->currentIndex();
    s.OSD_ShowIP = chk_OSD_ShowIP->isChecked();
    s.AutoCollapsList = Chk_AutoCollapsList->isChecked();
    s.AutoSizeList = Chk_AutoSizeList->isChecked();
    s.DefChannelLayout = Edit_DefChannelLayout->currentIndex();
    // Must be set before the loop below, which uses it as the limit: with 4 channels, entries 4 to
    // 11 are stored empty even if their disabled pickers still show a station.
    s.DefChannelNum = SelectedChannelNum();
    s.EnableMaxChannel = Chk_EnableMaxChannel->isChecked();
    for (int i = 0; i < 12; ++i)
        s.DefMonitorDS[size_t(i)] =
            i < s.DefChannelNum ? Edit_SMonitor[size_t(i)]->currentData().toString() : QString();
    s.UseHS = Chk_UseHandset->isChecked();
    s.HSComPort = CB_ComPort->currentIndex();
    s.HSRingIndex = CB_RingType->currentIndex();
    s.HSRingVolume = TB_RingVolume->value();
    s.HSRingForAlarm = Chk_UseHandsetRingingAlarm->isChecked();
    s.HSAlarmRingIndex = CB_AlarmRingType->currentIndex();
    s.HSAlarmRingVolume = TB_AlarmRingVolume->value();
    s.ExitPasswordCtrl = CB_ExitPassCtrl->isChecked();

    for (int i = 0; i < 8; ++i)
        o.AlarmRegionName[size_t(i)] = Edit_RegionName[size_t(i)]->text();
    // Pointers to the flags, in the same order as the boxes, let one loop write all six.
    bool *tips[6] = {&o.AlarmTip_CallCenter,    &o.AlarmTip_DefendAtHome,  &o.AlarmTip_ThreatUnDefend,
                     &o.AlarmTip_EmergencyCall, &o.AlarmTip_DefendOutHome, &o.AlarmTip_UnDefend};
    for (int i = 0; i < 6; ++i)
        *tips[i] = Chk_AlarmTip[size_t(i)]->isChecked();
    for (int i = 0; i < 8; ++i)
        o.AlarmTip_RegionAlarm[size_t(i)] = Chk_AlarmTip[size_t(6 + i)]->isChecked();
    o.SettingPasswordCtrl = Chk_SettingPasswordControl->isChecked();
    // An empty field means no change. Switching the password control off does not touch the stored
    // password either, so it can be switched on again later without typing a new one.
    if (o.SettingPasswordCtrl && !Edit_SettingPass->text().isEmpty())
        SetSettingPassword(Edit_SettingPass->text());
    o.AutoStartupWardrun = CB_AutoStartup->isChecked();
    // Comes last so that all option values, including the password, are in place when they are
    // saved. Without options the changes stay in memory.
    if (FOptions)
        SaveWardrunOptions(*FOptions);
}

void TWardrunSettingForm::Btn_OKClick()
{
    // A room row still being edited is posted first, so that pressing OK does not drop it. This
    // happens before the checks, so the row stays posted even if one of them then keeps the window
    // open.
    if (RoomQuery && RoomQuery->Active() && RoomQuery->State() != TDataSetState::dsBrowse)
        RoomQuery->Post();
    if (!CheckInput())
        return;
    SaveSettings();
    accept();
}
