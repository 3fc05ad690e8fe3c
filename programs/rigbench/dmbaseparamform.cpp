/*
 * Base code for the dialogs that show a device's parameters, read them from the device, write them
 * back and keep them in the database. Layout builders record controls in FDeclared; SetDevItem
 * then ties each to its parameter in FParamList, fills the combo boxes and shows stored values or
 * defaults. FValueList carries values between controls, device and parameter files, so a write or
 * an export has to collect them first. FUnconfirmed remembers values that a write did not get
 * through, so that saving does not store them as the device's. Device transfers run as tip steps,
 * one run at a time, and the window refuses to close meanwhile.
 */
#include "dmbaseparamform.h"

#include "appmessage.h"
#include "dbtransaction.h"
#include "deviceitem.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "language.h"
#include "myapplication.h"
#include "tipforms.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

// Both spellings are listed because name filters can be case-sensitive, depending on the platform.
const QString kDPFFilter = QStringLiteral("Parameter File (*.DPF *.dpf);;All File (*)");
// Side of a value mark in pixels. The disc in ValueMarkPicture scales with it, but the tick, hands
// and dash use fixed coordinates around (16, 16), so a new size means moving those too.
constexpr int kMarkSize = 32;
// Combo boxes of a parameter without value texts list its range when it is
// no longer than this.
constexpr qint64 kMaxRangeItems = 256;

// The largest value a spin edit of that many bytes shows.
int SpinCapacity(int length)
{
    // A parameter without a width gets capacity 0, which leaves its spin edit a range of 0 to 0.
    if (length <= 0)
        return 0;
    // From four bytes on the result is capped at INT_MAX, since QSpinBox holds an int. The early
    // return also keeps the shift below from going past what the int result can take.
    if (length >= 4)
        return INT_MAX;
    // Widths count as unsigned: 1 byte gives 255, 2 bytes 65535, 3 bytes 16777215. The shift is
    // done in 64 bits.
    return int((qint64(1) << (8 * length)) - 1);
}

// The range an integer parameter may be written with.
std::pair<qint64, qint64> ParamRange(const TDeviceParamItem &p)
{
    // The table's range can only narrow the one given by the width. A one-byte parameter with a
    // table range of 1 to 300 yields {1, 255}, and a negative minimum is raised to 0.
    qint64 low = 0, high = SpinCapacity(p.FParamLen);
    if (p.FHasRange) {
        low = qMax(low, p.FMinValue.toLongLong());
        high = qMin(high, p.FMaxValue.toLongLong());
    }
    return {low, high};
}

// Tells real integers from null and from text that merely converts to a number. Callers use it
// before toInt or toLongLong, which would turn unsuitable values into 0 without complaint.
bool IsInteger(const QVariant &v)
{
    if (v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Undoes the prefix that Declare puts before the name: "Edit_Volume" and "Label_Volume" both give
// "Volume", from which the caption ("Label_PVolume") and the description ("Label_AVolume") are
// found. A name with neither prefix comes back whole.
QString NamePart(const QWidget *control)
{
    QString name = control->objectName();
    for (const char *prefix : {"Edit_", "Label_"})
        if (name.startsWith(QLatin1String(prefix)))
            return name.mid(int(qstrlen(prefix)));
    return name;
}

// First free row of that column, so blocks standing side by side in one grid fill independently of
// each other. When the column is full the result equals rowCount, and adding a widget there makes
// the grid grow.
int NextRow(QGridLayout *grid, int column)
{
    int row = 0;
    while (row < grid->rowCount() && grid->itemAtPosition(row, column))
        ++row;
    return row;
}

}  // namespace

// Draws one of the three round marks that tell where the shown values come from: green with a tick
// for values current on the device, amber with clock hands for those last read, grey with a dash
// for defaults.
QPixmap ValueMarkPicture(TDM_BaseParametersForm::TValueMark kind)
{
    QPixmap pm(kMarkSize, kMarkSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = kind == TDM_BaseParametersForm::vmCurrent    ? QColor(0x2E, 0x9E, 0x44)
                        : kind == TDM_BaseParametersForm::vmLastRead ? QColor(0xE0, 0x9A, 0x1B)
                                                                     : QColor(0x8A, 0x94, 0xA6);
    p.setPen(QPen(fill.darker(130), 1.5));
    p.setBrush(fill);
    // The inset of 2 pixels leaves room for the outline, which would otherwise be cut off at the
    // edge of the pixmap.
    p.drawEllipse(QRectF(2, 2, kMarkSize - 4, kMarkSize - 4));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case TDM_BaseParametersForm::vmCurrent: {  // a tick
        QPainterPath tick;
        tick.moveTo(9, 16.5);
        tick.lineTo(14, 21.5);
        tick.lineTo(23, 11);
        p.drawPath(tick);
        break;
    }
    case TDM_BaseParametersForm::vmLastRead:  // clock hands
        p.drawLine(QPointF(16, 16), QPointF(16, 9));
        p.drawLine(QPointF(16, 16), QPointF(21.5, 19));
        break;
    case TDM_BaseParametersForm::vmDefault:  // a dash
        p.drawLine(QPointF(10, 16), QPointF(22, 16));
        break;
    }
    return pm;
}

// ---- TDM_BaseDevParameterForm -------------------------------------------------------

TDM_BaseDevParameterForm::TDM_BaseDevParameterForm(QWidget *owner) : TBaseForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FSteps = new TTipSteps(this);
    FSteps->Busy = this;
    // Runs when the steps end, whether they succeeded or not, so the follow-up in FDone is also
    // called after a failure. An empty error text shows no message.
    Connect(FSteps, &TTipSteps::Finished, this, [this](bool ok, const QString &error) {
        if (!ok && !error.isEmpty())
            ShowError(error);
        // FDone is emptied before the follow-up runs. The follow-up may itself call RunWithTip and
        // set a new FDone, which clearing afterwards would wipe out.
        if (auto done = std::exchange(FDone, {}))
            RunGuarded([&done] {
                done();
                return true;
            });
    });
}

TDM_BaseDevParameterForm::~TDM_BaseDevParameterForm() = default;

void TDM_BaseDevParameterForm::SetDevItem(TDeviceItem *devItem)
{
    // Only the pointer is kept, so the device item has to outlive its use here or be replaced by
    // another call.
    FDevItem = devItem;
}

bool TDM_BaseDevParameterForm::Working() const
{
    // True from the start of a RunWithTip until its steps end; reject uses it to keep the window
    // open.
    return FSteps->Running();
}

QString TDM_BaseDevParameterForm::DeviceCaption(const QString &text) const
{
    return FDevItem ? text + QLatin1Char(' ') + FDevItem->GetDeviceIPName() : text;
}

// Aborts with a message unless the device is set, has an IP and passes the online check, plus the
// model check if asked for. The order matters: the later tests dereference FDevItem, so they count
// on ShowErrorAndAbort not returning.
void TDM_BaseDevParameterForm::CheckDeviceReady(bool checkModel) const
{
    if (!FDevItem)
        ShowErrorAndAbort(App_DM_Tip_DeviceNotOnline);
    if (!DeviceHasIP(*FDevItem))
        ShowErrorAndAbort(FDevItem->FDeviceName + QStringLiteral(": ") + APP_DM_tip_InvalidIP);
    // The check error is only noted inside the block and shown after it, so the wait cursor is
    // gone by the time the message appears. Exceptions other than EDMCheckError pass on to the
    // caller.
    QString error;
    {
        TWaitCursor wait;
        try {
            DMSender().CheckDevOnline(*FDevItem);
            if (checkModel)
                DMSender().CheckDevModel(*FDevItem);
        } catch (const EDMCheckError &e) {
            error = e.Text();
        }
    }
    if (!error.isEmpty())
        ShowErrorAndAbort(error);
}

void TDM_BaseDevParameterForm::RunWithTip(const QString &tip, std::function<void()> work,
                                          std::function<void()> done)
{
    // A second request during a run is dropped together with its follow-up. Taking it would
    // replace FDone and clear the steps of the run in progress.
    if (FSteps->Running())
        return;
    // Set before Start, so that the follow-up is in place however soon the steps finish.
    FDone = std::move(done);
    FSteps->Clear();
    FSteps->Add(tip, std::move(work));
    FSteps->Start();
}

// ---- TDM_BaseParametersForm: construction ------------------------------------------

TDM_BaseParametersForm::TDM_BaseParametersForm(QWidget *owner) : TDM_BaseDevParameterForm(owner)
{
    // The outer layout has two parts: ParamLayout, which takes the spare height, and the button
    // row. The value marks belong to neither and are placed by PlaceValueMark.
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(14, 14, 14, 12);
    outer->setSpacing(10);
    ParamLayout = new QVBoxLayout;
    ParamLayout->setSpacing(10);
    outer->addLayout(ParamLayout, 1);

    FButtonRow = new QHBoxLayout;
    FButtonRow->setSpacing(6);
    auto button = [this](const char *name) {
        auto *b = new QPushButton(BKPanel);
        b->setObjectName(QLatin1String(name));
        // In a QDialog push buttons are auto-default, so Enter in an edit field would press one of
        // them, perhaps the one that writes to the device.
        b->setAutoDefault(false);
        b->setMinimumHeight(28);
        return b;
    };
    Btn_ReadFromDevice = button("Btn_ReadFromDevice");
    Btn_WriteToDevice = button("Btn_WriteToDevice");
    Btn_ResetToDefault = button("Btn_ResetToDefault");
    Btn_Import = button("Btn_Import");
    Btn_Export = button("Btn_Export");
    Btn_Save = button("Btn_Save");
    Btn_Close = button("Btn_Close");
    // An empty slot between the reset button and the stretch; buttons added to it later line up
    // with the device buttons on the left.
    ExtraButtons = new QHBoxLayout;
    ExtraButtons->setSpacing(6);
    FButtonRow->addWidget(Btn_ReadFromDevice);
    FButtonRow->addWidget(Btn_WriteToDevice);
    FButtonRow->addWidget(Btn_ResetToDefault);
    FButtonRow->addLayout(ExtraButtons);
    FButtonRow->addStretch(1);
    FButtonRow->addWidget(Btn_Import);
    FButtonRow->addWidget(Btn_Export);
    FButtonRow->addWidget(Btn_Save);
    FButtonRow->addWidget(Btn_Close);
    outer->addLayout(FButtonRow);
    // SetButtons does not touch this button, so it stays hidden until someone shows it explicitly.
    Btn_Save->hide();

    // The position in this array is cast to TValueMark, so the enum has to run default, last read,
    // current from 0. That is also the order in which ShowValueMark and ApplyLanguage use the
    // three labels.
    QLabel **marks[] = {&Image_ValueTip1, &Image_ValueTip2, &Image_ValueTip3};
    for (int k = 0; k < 3; ++k) {
        auto *mark = new QLabel(BKPanel);
        mark->setObjectName(QStringLiteral("Image_ValueTip%1").arg(k + 1));
        mark->setFixedSize(kMarkSize, kMarkSize);
        mark->setPixmap(ValueMarkPicture(TValueMark(k)));
        mark->setVisible(k == vmDefault);
        *marks[k] = mark;
    }

    FirstReadTimer = new QTimer(this);
    FirstReadTimer->setObjectName(QStringLiteral("FirstReadTimer"));
    // A short single shot started by the first showEvent. The read thus begins from the event loop
    // after the window is up instead of holding up its appearance.
    FirstReadTimer->setInterval(20);
    FirstReadTimer->setSingleShot(true);
    Connect(FirstReadTimer, &QTimer::timeout, this, [this] { FirstReadTimerTimer(); });

    Connect(Btn_ReadFromDevice, &QPushButton::clicked, this, [this] { Btn_ReadFromDeviceClick(); });
    Connect(Btn_WriteToDevice, &QPushButton::clicked, this, [this] { Btn_WriteToDeviceClick(); });
    Connect(Btn_ResetToDefault, &QPushButton::clicked, this, [this] { Btn_ResetToDefaultClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Export, &QPushButton::clicked, this, [this] { Btn_ExportClick(); });
    Connect(Btn_Import, &QPushButton::clicked, this, [this] { Btn_ImportClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it sets texts on the buttons and marks created above.
    ApplyLanguage();
}

TDM_BaseParametersForm::~TDM_BaseParametersForm() = default;

void TDM_BaseParametersForm::ApplyLanguage()
{
    TDM_BaseDevParameterForm::ApplyLanguage();
    Btn_ReadFromDevice->setText(APP_DM_Btn_ReadFromDevice);
    Btn_WriteToDevice->setText(APP_DM_Btn_WriteToDevice);
    Btn_ResetToDefault->setText(App_DM_Btn_ResetToDefault);
    Btn_Import->setText(APP_DM_Btn_Import);
    Btn_Export->setText(APP_DM_Btn_Export);
    Btn_Save->setText(APP_Btn_Save);
    Btn_Close->setText(APP_Btn_Close);
    Image_ValueTip1->setToolTip(APP_DM_Hint_DevParamValue_Default);
    Image_ValueTip2->setToolTip(APP_DM_Hint_DevParamValue_LastRead);
    Image_ValueTip3->setToolTip(APP_DM_Hint_DevParamValue_Current);
}

// Visibility is more than looks here. showEvent starts the first read only if the read button is
// not hidden, and StoresOnClose looks at the read and write buttons, so call this before the
// window is first shown.
void TDM_BaseParametersForm::SetButtons(const TButtons &buttons)
{
    Btn_ReadFromDevice->setVisible(buttons.Read);
    Btn_WriteToDevice->setVisible(buttons.Write);
    Btn_ResetToDefault->setVisible(buttons.Reset);
    Btn_Import->setVisible(buttons.ImportExport);
    Btn_Export->setVisible(buttons.ImportExport);
}

// ---- layout builders ----------------------------------------------------------------

void TDM_BaseParametersForm::Declare(QGridLayout *grid, int index, TParamKind kind, QWidget *control,
                                     const QString &name, const QString &caption)
{
    // The object names link a control to its caption and description: ApplyParamLabels and
    // ParamCaption find the labels again by them. Two parameters with the same name in one window
    // would therefore get each other's labels.
    control->setObjectName((kind == pkLabel ? QStringLiteral("Label_") : QStringLiteral("Edit_")) + name);
    auto *cap = new QLabel(caption, control->parentWidget());
    cap->setObjectName(QStringLiteral("Label_P") + name);
    cap->setBuddy(control);
    auto *desc = new QLabel(control->parentWidget());
    desc->setObjectName(QStringLiteral("Label_A") + name);
    // Plain text keeps a description containing "<" or "&" from being taken for rich text.
    desc->setTextFormat(Qt::PlainText);
    desc->setStyleSheet(QStringLiteral("color: #4A5A70;"));
    desc->hide();
    // Each block takes four grid columns: caption, control, description and one left free as a
    // gap. With FGridColumn 1 the caption goes to column 4, the control to 5 and the description
    // to 6.
    const int column = FGridColumn * 4;
    const int row = NextRow(grid, column);
    grid->addWidget(cap, row, column);
    grid->addWidget(control, row, column + 1);
    grid->addWidget(desc, row, column + 2);
    // Only the index is noted, because the window is built before its device is known.
    // RegisterParamControls looks the parameter up once SetDevItem has set the device.
    FDeclared << TDeclared{index, kind, control};
}

QSpinBox *TDM_BaseParametersForm::ParamSpinEdit(QGridLayout *grid, int index, const QString &name,
                                                const QString &caption)
{
    // A grid not yet installed on a widget has no parent widget. The panel then serves as parent,
    // so the control is never created as a window of its own.
    auto *spin = new QSpinBox(grid->parentWidget() ? grid->parentWidget() : BKPanel);
    spin->setMinimumWidth(90);
    spin->setAlignment(Qt::AlignRight);
    Declare(grid, index, pkSpinEdit, spin, name, caption);
    return spin;
}

QComboBox *TDM_BaseParametersForm::ParamComboBox(QGridLayout *grid, int index, const QString &name,
                                                 const QString &caption)
{
    auto *combo = new QComboBox(grid->parentWidget() ? grid->parentWidget() : BKPanel);
    combo->setMinimumWidth(150);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Declare(grid, index, pkComboBox, combo, name, caption);
    return combo;
}

QLineEdit *TDM_BaseParametersForm::ParamEdit(QGridLayout *grid, int index, const QString &name,
                                             const QString &caption)
{
    auto *edit = new QLineEdit(grid->parentWidget() ? grid->parentWidget() : BKPanel);
    edit->setMinimumWidth(200);
    Declare(grid, index, pkEdit, edit, name, caption);
    return edit;
}

QLabel *TDM_BaseParametersForm::ParamLabel(QGridLayout *grid, int index, const QString &name,
                                           const QString &caption)
{
    auto *label = new QLabel(QStringLiteral("-"), grid->parentWidget() ? grid->parentWidget() : BKPanel);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(120);
    Declare(grid, index, pkLabel, label, name, caption);
    return label;
}

// Builds a run of rows from a table: 'S' gives a spin edit, 'C' a combo box, 'E' a line edit, and
// any other letter a label. Names and captions are read as Latin-1, so other characters cannot be
// used in them.
void TDM_BaseParametersForm::ParamRows(QGridLayout *grid, std::initializer_list<TParamRow> rows)
{
    for (const TParamRow &r : rows) {
        const QString name = QLatin1String(r.Name), caption = QLatin1String(r.Caption);
        switch (r.Kind) {
        case 'S':
            ParamSpinEdit(grid, r.Index, name, caption);
            break;
        case 'C':
            ParamComboBox(grid, r.Index, name, caption);
            break;
        case 'E':
            ParamEdit(grid, r.Index, name, caption);
            break;
        default:
            ParamLabel(grid, r.Index, name, caption);
            break;
        }
    }
}

// ---- registration ----------------------------------------------------------------------

void TDM_BaseParametersForm::RegisterParamControls()
{
    for (const TDeclared &d : FDeclared)
        AddParamControl(d.Index, d.Kind, d.Control);
}

// Ties a control to the parameter of that index in the device's table and sets up its limits. The
// FParamList entry is made even when no parameter is found, with a null Param, so code walking
// that list has to test Param first.
void TDM_BaseParametersForm::AddParamControl(int index, TParamKind kind, QWidget *control)
{
    const TDeviceParamItem *param =
        FDevItem ? DMParams().FindParamItemByIndex(FDevItem->FParamTableID, index) : nullptr;
    if (!param) {
        // A model whose table lacks the parameter: the control stays empty
        // and takes no input.
        qCWarning(lcDeviceMgr).noquote() << "parameter" << index << "is not in the table of"
                                         << (FDevItem ? FDevItem->FModelName : QString());
        // Undone by SetDevItem for declared controls, so the next device, whose table may have the
        // parameter, starts with the control enabled.
        control->setEnabled(false);
    }
    FParamList << TParamControl{index, kind, control, param};
    if (!param)
        return;
    switch (kind) {
    case pkSpinEdit: {
        auto *spin = static_cast<QSpinBox *>(control);
        // The whole width of the parameter, so that a value the device
        // reports outside the range shows as it is (it is refused on write).
        spin->setRange(0, SpinCapacity(param->FParamLen));
        if (param->FParamReadOnly) {
            spin->setReadOnly(true);
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        }
        break;
    }
    // QComboBox has no read-only mode, so disabling stands in for it. A disabled combo box is also
    // passed over by ShowParamValues(false), which the import uses.
    case pkComboBox:
        if (param->FParamReadOnly)
            control->setEnabled(false);
        break;
    case pkEdit: {
        auto *edit = static_cast<QLineEdit *>(control);
        if (param->FParamType == ptChar && param->FParamLen > 0)
            edit->setMaxLength(param->FParamLen);
        edit->setReadOnly(param->FParamReadOnly);
        break;
    }
    case pkDateEdit:
        static_cast<QDateEdit *>(control)->setReadOnly(param->FParamReadOnly);
        break;
    case pkLabel:
        break;
    }
}

void TDM_BaseParametersForm::AddParamComboBox(int index, QComboBox *combo)
{
    AddParamControl(index, pkComboBox, combo);
}

void TDM_BaseParametersForm::AddParamSpinEdit(int index, QSpinBox *spin)
{
    AddParamControl(index, pkSpinEdit, spin);
}

void TDM_BaseParametersForm::AddParamEdit(int index, QLineEdit *edit)
{
    AddParamControl(index, pkEdit, edit);
}

void TDM_BaseParametersForm::AddParamEdit(int index, QDateEdit *edit)
{
    AddParamControl(index, pkDateEdit, edit);
}

void TDM_BaseParametersForm::AddParamLabel(int index, QLabel *label)
{
    AddParamControl(index, pkLabel, label);
}

// The control registered for that parameter index, the first one if several are, or null. A
// control whose parameter is missing from the table is found as well.
QWidget *TDM_BaseParametersForm::ParamControl(int index) const
{
    for (const TParamControl &c : FParamList)
        if (c.Index == index)
            return c.Control;
    return nullptr;
}

// Leaves out controls without a parameter, so callers may use Param without testing it. With no
// device set the result is empty for the same reason.
QList<TDM_BaseParametersForm::TParamControl> TDM_BaseParametersForm::ControlsOfKind(TParamKind kind) const
{
    QList<TParamControl> out;
    for (const TParamControl &c : FParamList)
        if (c.Kind == kind && c.Param)
            out << c;
    return out;
}

// The parameters an import may set, taken from the same kinds of controls and in the same order as
// CollectParamValues. Labels are left out since they take no input.
std::vector<const TDeviceParamItem *> TDM_BaseParametersForm::CollectedParams() const
{
    std::vector<const TDeviceParamItem *> out;
    for (TParamKind kind : {pkComboBox, pkSpinEdit, pkEdit, pkDateEdit})
        for (const TParamControl &c : ControlsOfKind(kind))
            out.push_back(c.Param);
    return out;
}

// ---- the device and what is shown ----------------------------------------------------

void TDM_BaseParametersForm::SetDevItem(TDeviceItem *devItem)
{
    // The order of the steps matters. Old entries go first because they point to the previous
    // device's parameters, registration gives the combo boxes their parameters, and the combo
    // boxes need their entries before a stored value can be selected in them.
    TDM_BaseDevParameterForm::SetDevItem(devItem);
    FParamList.clear();
    FValueList.clear();
    FUnconfirmed.clear();
    for (const TDeclared &d : FDeclared)
        d.Control->setEnabled(true);
    RegisterParamControls();
    FillParamCombos();
    LoadStoredValues();
    ApplyParamLabels();
    // One stored value, that of the first registered control, decides the mark for the whole
    // window: found, the values count as last read, otherwise as defaults.
    const bool stored = FDevItem && !FParamList.isEmpty() &&
                        DMBiz().GetDeviceParamValueExist(FDevItem->FDeviceID, FParamList.first().Index);
    ShowValueMark(stored ? vmLastRead : vmDefault);
}

void TDM_BaseParametersForm::FillParamCombos()
{
    for (const TParamControl &c : ControlsOfKind(pkComboBox)) {
        auto *combo = static_cast<QComboBox *>(c.Control);
        TParamComboAdapter adapter(*combo);
        DMParams().FillComboxByIndex(FDevItem->FParamTableID, c.Index, adapter);
        // Without value texts the choices are the numbers of the range.
        if (combo->count() == 0 && c.Param->FParamType == ptInteger) {
            const auto [low, high] = ParamRange(*c.Param);
            // The test compares the distance, so 0 to 255 (distance 255) still gives 256 entries.
            // A two-byte parameter without a range would need 65536 and its combo box stays empty.
            if (high - low < kMaxRangeItems)
                for (qint64 n = low; n <= high; ++n)
                    combo->addItem(c.Param->GetDispValueText(GetCurrLanguageCode(), int(n)), int(n));
        }
    }
}

// Shows one value in the form its control takes. Combo boxes and spin edits ignore anything that
// is not an integer and keep what they show. The parameter must not be null.
void TDM_BaseParametersForm::ShowControlValue(const TParamControl &c, const QVariant &value)
{
    switch (c.Kind) {
    case pkComboBox:
        if (IsInteger(value)) {
            TParamComboAdapter adapter(*static_cast<QComboBox *>(c.Control));
            DMParams().SetComboxValueIndexByIndex(FDevItem->FParamTableID, c.Index, value.toInt(), adapter);
        }
        break;
    case pkSpinEdit:
        // Bounded in 64 bits before the cast, so a large value ends at INT_MAX instead of wrapping
        // to a negative number. The range of the spin edit then limits it further.
        if (IsInteger(value))
            static_cast<QSpinBox *>(c.Control)->setValue(
                int(qBound<qint64>(qint64(0), value.toLongLong(), qint64(INT_MAX))));
        break;
    case pkEdit:
        static_cast<QLineEdit *>(c.Control)->setText(value.toString());
        break;
    case pkDateEdit: {
        QDate date;
        // The counterpart of DateToStr in ShownValue: dates travel as text, and text that does not
        // parse as a date clears the field.
        if (TryStrToDate(value.toString(), date))
            static_cast<QDateEdit *>(c.Control)->setDate(date);
        else
            static_cast<QDateEdit *>(c.Control)->clear();
        break;
    }
    case pkLabel: {
        // Integers are turned into the parameter's display text for the current language; other
        // values appear as they are.
        const QString text = c.Param->FParamType == ptInteger && IsInteger(value)
                                 ? c.Param->GetDispValueText(GetCurrLanguageCode(), value.toInt())
                                 : value.toString();
        static_cast<QLabel *>(c.Control)->setText(text);
        break;
    }
    }
}

// Fills the controls from the database. A parameter without a stored value shows its default,
// except that a label shows "-" and a date field is cleared.
void TDM_BaseParametersForm::LoadStoredValues()
{
    TDM_BizObject &biz = DMBiz();
    for (const TParamControl &c : FParamList) {
        if (!c.Param)
            continue;
        if (c.Kind == pkLabel) {
            const QVariant text =
                biz.GetDeviceParamDispValueByIndex(FDevItem->FDeviceID, c.Index, QVariant());
            static_cast<QLabel *>(c.Control)->setText(text.isNull() ? QStringLiteral("-") : text.toString());
            continue;
        }
        QVariant value = biz.GetDeviceParamValueByIndex(FDevItem->FDeviceID, c.Index, QVariant());
        if (value.isNull()) {
            if (c.Kind == pkDateEdit) {
                static_cast<QDateEdit *>(c.Control)->clear();
                continue;
            }
            value = c.Param->FDefaultValue;
        }
        // A text field takes only text. A number, such as a numeric default, leaves it empty
        // instead of appearing as digits.
        if (c.Kind == pkEdit && value.typeId() != QMetaType::QString)
            value = QString();
        ShowControlValue(c, value);
    }
}

// Puts the table's texts for the current language into the labels beside the controls. A caption
// given by the layout stays where the table has none, and controls registered without such labels
// are passed over.
void TDM_BaseParametersForm::ApplyParamLabels()
{
    const QString lang = GetCurrLanguageCode();
    for (const TParamControl &c : FParamList) {
        const QString name = NamePart(c.Control);
        auto *caption = findChild<QLabel *>(QStringLiteral("Label_P") + name);
        auto *desc = findChild<QLabel *>(QStringLiteral("Label_A") + name);
        if (!c.Param)
            continue;
        if (caption) {
            const QString text = c.Param->GetDispLabel(lang);
            if (!text.isEmpty())
                caption->setText(text);
        }
        if (desc) {
            QString text = c.Param->GetDescLabel(lang);
            // A writable spin edit without a description gets its allowed range as a hint, for
            // example "(1 - 255)". It uses ParamRange, as the import check does, so the hint and
            // the refusal agree.
            if (text.isEmpty() && c.Kind == pkSpinEdit && c.Param->FHasRange && !c.Param->FParamReadOnly) {
                const auto [low, high] = ParamRange(*c.Param);
                text = QStringLiteral("(%1 - %2)").arg(low).arg(high);
            }
            if (!text.isEmpty())
                desc->setText(text);
            desc->setVisible(!desc->text().isEmpty());
        }
    }
}

// The name used for a parameter in messages: the table's label, else the window's caption without
// its trailing colon ("Volume:" becomes "Volume"), else the parameter number. So the result is
// empty only if that number is.
QString TDM_BaseParametersForm::ParamCaption(const TDeviceParamItem &param) const
{
    const QString label = param.GetDispLabel(GetCurrLanguageCode());
    if (!label.isEmpty())
        return label;
    for (const TParamControl &c : FParamList)
        if (c.Param == &param)
            if (auto *caption = findChild<QLabel *>(QStringLiteral("Label_P") + NamePart(c.Control))) {
                QString text = caption->text().trimmed();
                if (text.endsWith(QLatin1Char(':')))
                    text.chop(1);
                if (!text.isEmpty())
                    return text;
            }
    return param.FParamNo;
}

// Shows FValueList in the controls; a parameter without a value there leaves its control alone.
// With all false, labels and disabled controls are skipped too, so an import cannot change what
// the user could not.
void TDM_BaseParametersForm::ShowParamValues(bool all)
{
    for (const TParamControl &c : FParamList) {
        if (!c.Param || (!all && (c.Kind == pkLabel || !c.Control->isEnabled())))
            continue;
        const QVariant value = FindParamValue(FValueList, c.Param);
        if (!value.isNull())
            ShowControlValue(c, value);
    }
}

// One mark is visible at a time. FValueMark keeps the kind shown.
void TDM_BaseParametersForm::ShowValueMark(TValueMark kind)
{
    FValueMark = kind;
    Image_ValueTip1->setVisible(kind == vmDefault);
    Image_ValueTip2->setVisible(kind == vmLastRead);
    Image_ValueTip3->setVisible(kind == vmCurrent);
    PlaceValueMark();
}

void TDM_BaseParametersForm::PlaceValueMark()
{
    for (QLabel *mark : {Image_ValueTip1, Image_ValueTip2, Image_ValueTip3}) {
        // No layout manages the marks, so they are moved by hand whenever the window is shown or
        // resized. On a panel 600 wide a mark of 32 goes to x = 538, leaving 30 at the right;
        // raise keeps it above the other widgets.
        mark->move(BKPanel->width() - 30 - mark->width(), FValueMarkTopPos);
        mark->raise();
    }
}

void TDM_BaseParametersForm::showEvent(QShowEvent *event)
{
    TDM_BaseDevParameterForm::showEvent(event);
    PlaceValueMark();
    // Only the first show starts the automatic read. Hiding and showing the window again must not
    // replace values edited since.
    if (!FFirstActive)
        return;
    FFirstActive = false;
    // isHidden tells whether the button itself was hidden, as SetButtons does, regardless of the
    // state of its parents.
    if (!Btn_ReadFromDevice->isHidden() && Btn_ReadFromDevice->isEnabled())
        FirstReadTimer->start();
}

void TDM_BaseParametersForm::resizeEvent(QResizeEvent *event)
{
    TDM_BaseDevParameterForm::resizeEvent(event);
    PlaceValueMark();
}

// ---- values out of the controls ----------------------------------------------------------

QVariant TDM_BaseParametersForm::ShownValue(const TParamControl &c, bool *has) const
{
    *has = true;
    // Gives the value in one form per kind: qint64 for combo boxes and spin edits, text for edits
    // and dates. SaveToDatabase relies on this when it compares a value with the one kept in
    // FUnconfirmed.
    switch (c.Kind) {
    case pkComboBox: {
        auto *combo = static_cast<QComboBox *>(c.Control);
        const int i = combo->currentIndex();
        const QVariant data = i >= 0 ? combo->itemData(i) : QVariant();
        // No selection (or an entry without a value) gives nothing to write.
        if (!data.isValid() || data.toInt() < 0) {
            *has = false;
            return {};
        }
        return qint64(data.toInt());
    }
    case pkSpinEdit: {
        auto *spin = static_cast<QSpinBox *>(c.Control);
        // Takes over digits typed but not yet committed; value() could otherwise still give the
        // number from before the typing.
        spin->interpretText();
        return qint64(spin->value());
    }
    case pkEdit:
        // An empty field counts as a value, so clearing a text is written and stored like any
        // other edit.
        return static_cast<QLineEdit *>(c.Control)->text();
    case pkDateEdit: {
        const QDate date = static_cast<QDateEdit *>(c.Control)->date();
        if (!date.isValid()) {
            *has = false;
            return {};
        }
        return DateToStr(date);
    }
    case pkLabel:
        *has = false;
        return {};
    }
    *has = false;
    return {};
}

void TDM_BaseParametersForm::CheckParamValues() const
{
    // The rules over the window's values as a whole come from ParamValuesRefusal; a refusal ends
    // the caller's action here. Single values are checked in CollectParamValues.
    AbortIfRefused(ParamValuesRefusal());
}

void TDM_BaseParametersForm::CollectParamValues()
{
    // An edit in progress is committed first.
    if (QWidget *focus = focusWidget()) {
        // Taking the focus away and giving it back makes the edit see a focus loss, which is when
        // Qt's edit controls finish their editing.
        Btn_WriteToDevice->setFocus();
        focus->setFocus();
    }
    FValueList.clear();
    for (TParamKind kind : {pkComboBox, pkSpinEdit, pkEdit, pkDateEdit})
        for (const TParamControl &c : ControlsOfKind(kind)) {
            bool has = false;
            const QVariant value = ShownValue(c, &has);
            if (has)
                FValueList << TParamValueItem{value, c.Param};
        }
    // Read-only parameters stay in FValueList, so an export contains them, but they are not
    // checked because WriteToDevice leaves them out. A value reported outside its range must not
    // block a write that would not send it.
    for (const TParamValueItem &v : FValueList) {
        if (v.FParamItem->FParamReadOnly)
            continue;
        // Named as the window shows the parameter.
        const QString why = ParamValueProblem(*v.FParamItem, v.FValue, ParamCaption(*v.FParamItem));
        if (!why.isEmpty())
            ShowErrorAndAbort(why);
    }
}

// Stores what the controls show, reading them directly instead of through FValueList, so no
// CollectParamValues is needed before it.
void TDM_BaseParametersForm::SaveToDatabase()
{
    if (!FDevItem)
        return;
    TParamValueList shown;
    for (const TParamControl &c : FParamList) {
        if (!c.Param || c.Kind == pkLabel)
            continue;
        bool has = false;
        const QVariant value = ShownValue(c, &has);
        if (!has)
            continue;
        // A value the last write did not get through is skipped as long as it is unchanged. If 7
        // was refused and the field still shows 7, the database keeps its old value; changed to 8,
        // it is stored.
        const auto failed = FUnconfirmed.constFind(c.Param);
        if (failed != FUnconfirmed.constEnd() && *failed == value)
            continue;
        shown << TParamValueItem{value, c.Param};
    }
    TDM_BizObject &biz = DMBiz();
    TDbTransaction trans(biz.DB());
    for (const TParamValueItem &v : shown) {
        // A default that was never stored stays unstored, so the window
        // never claims it was read.
        const QVariant def = v.FParamItem->FDefaultValue;
        // Integers are compared as numbers, other types as text. With default 5 and 5 shown,
        // nothing is written if the parameter was never stored; if 9 was stored before, the 5
        // replaces it.
        const bool isDefault =
            def.isValid() && (v.FParamItem->FParamType == ptInteger
                                  ? IsInteger(def) && def.toLongLong() == v.FValue.toLongLong()
                                  : def.toString() == v.FValue.toString());
        if (isDefault && !biz.GetDeviceParamValueExist(FDevItem->FDeviceID, v.FParamItem->FParamIndex))
            continue;
        biz.SetDeviceParamValueByIndex(*FDevItem, v.FParamItem->FParamIndex, v.FValue);
    }
    trans.Commit();
}

// Stores values the device has reported or confirmed. Unlike SaveToDatabase it also stores those
// equal to the default, since here they are known to be on the device.
void TDM_BaseParametersForm::StoreValues(const TParamValueList &values)
{
    if (!FDevItem || values.isEmpty())
        return;
    TDM_BizObject &biz = DMBiz();
    TDbTransaction trans(biz.DB());
    for (const TParamValueItem &v : values)
        biz.SetDeviceParamValueByIndex(*FDevItem, v.FParamItem->FParamIndex, v.FValue);
    trans.Commit();
}

// ---- reading and writing -------------------------------------------------------------

bool TDM_BaseParametersForm::ReadParamBatch(const std::vector<const TDeviceParamItem *> &params,
                                            TParamValueList &read)
{
    QList<QVariant> values;
    // No defaults: a parameter the device refuses or leaves out stays
    // unread rather than taking its default as if read.
    const QList<QVariant> defaults;
    if (!DMSender().ReadMultiDeviceParam(FDevItem->FIP, FDevItem->GetUnifyAddr2(), params, values,
                                         defaults)) {
        HideTipMsg();
        ShowError(APP_DM_Tip_ReadParamError);
        return false;
    }
    // Answers are matched to the parameters by position. The list may be shorter than the request,
    // and a null entry means that the parameter was not read.
    for (size_t i = 0; i < params.size(); ++i)
        if (int(i) < values.size() && !values[int(i)].isNull())
            read << TParamValueItem{values[int(i)], params[i]};
    return true;
}

// Reads the parameters of all registered controls, labels and read-only ones included. Every batch
// has to be answered before anything is shown or stored, so a failure halfway leaves the window
// and the database as they were.
bool TDM_BaseParametersForm::ReadFromDevice(bool showSuccess)
{
    if (!FDevItem)
        return false;
    std::vector<const TDeviceParamItem *> params;
    QList<int> lengths;
    for (const TParamControl &c : FParamList)
        if (c.Param) {
            params.push_back(c.Param);
            lengths << c.Param->FParamLen;
        }
    TParamValueList read;
    // The batches hold positions in params, worked out from the lengths; both lists are therefore
    // filled together and have to stay in step.
    for (const QList<int> &batch : ParamBatches(lengths)) {
        std::vector<const TDeviceParamItem *> part;
        for (int i : batch)
            part.push_back(params[size_t(i)]);
        // Without an answer nothing changes: the controls keep what they
        // showed and nothing is stored.
        if (!ReadParamBatch(part, read))
            return false;
    }
    FValueList = read;
    ShowParamValues(true);
    StoreValues(read);
    // The device has now told its real value, so an earlier failed write of that parameter no
    // longer matters. Parameters it left out keep their entry.
    for (const TParamValueItem &v : read)
        FUnconfirmed.remove(v.FParamItem);
    ShowValueMark(vmCurrent);
    if (showSuccess) {
        HideTipMsg();
        ShowInfo(APP_DM_Tip_ReadDeviceParamSucc);
    }
    return true;
}

// Sends the writable values of FValueList as CollectParamValues left them. Confirmed values are
// stored even if a later batch fails, and the others go into FUnconfirmed so that SaveToDatabase
// passes over them.
bool TDM_BaseParametersForm::WriteToDevice()
{
    if (!FDevItem)
        return false;
    TParamValueList items;
    QList<int> lengths;
    for (const TParamValueItem &v : FValueList)
        if (v.FParamItem && !v.FParamItem->FParamReadOnly) {
            items << v;
            lengths << v.FParamItem->FParamLen;
        }
    TParamValueList confirmed;
    bool failed = false;
    // Counts items of answered batches only. A batch without an answer is not included, so its
    // items are handled with the unsent ones after the loop.
    int sent = 0;  // items of the batches sent
    for (const QList<int> &batch : ParamBatches(lengths)) {
        std::vector<const TDeviceParamItem *> params;
        QList<QVariant> values;
        for (int i : batch) {
            params.push_back(items[i].FParamItem);
            values << items[i].FValue;
        }
        QList<bool> flags;
        if (!DMSender().WriteMultiDeviceParam(FDevItem->FIP, FDevItem->GetUnifyAddr2(), params, values,
                                              flags)) {
            HideTipMsg();
            ShowError(APP_DM_Tip_DownloadParamError);
            failed = true;
            break;
        }
        sent += int(batch.size());
        // The whole batch is gone through even after a refusal, so each refused parameter is named
        // and each confirmed one is kept. Only then does the loop stop sending. A missing flag
        // counts as a refusal.
        for (int k = 0; k < int(batch.size()); ++k) {
            const TParamValueItem &item = items[batch[k]];
            if (k < flags.size() && flags[k]) {
                confirmed << item;
                continue;
            }
            failed = true;
            FUnconfirmed.insert(item.FParamItem, item.FValue);
            ShowError(QString(APP_DM_Tip_DownloadParamError2)
                          .replace(QStringLiteral("%s"), ParamCaption(*item.FParamItem)));
        }
        if (failed)
            break;
    }
    // What was not sent is no more written than what the device refused.
    for (int i = sent; i < items.size(); ++i)
        if (std::none_of(confirmed.begin(), confirmed.end(),
                         [&](const TParamValueItem &c) { return c.FParamItem == items[i].FParamItem; }))
            FUnconfirmed.insert(items[i].FParamItem, items[i].FValue);
    StoreValues(confirmed);
    for (const TParamValueItem &v : confirmed)
        FUnconfirmed.remove(v.FParamItem);
    if (failed)
        return false;
    HideTipMsg();
    ShowInfo(APP_DM_Tip_WriteDeviceParamSucc);
    return true;
}

// Reads at once in the caller's flow, without tip steps or a success message, and returns whether
// the device answered. The readiness check still aborts with a message.
bool TDM_BaseParametersForm::LoadFromDevice()
{
    CheckDeviceReady(FCheckModelType);
    return ReadFromDevice(false);
}

// The automatic first read. Unlike the read button it raises no error for a missing device, a
// missing IP or a device that is not online; the window then just keeps the stored values or
// defaults.
void TDM_BaseParametersForm::FirstReadTimerTimer()
{
    FirstReadTimer->stop();
    if (!FDevItem || !DeviceHasIP(*FDevItem))
        return;
    int state = 0;
    {
        TWaitCursor wait;
        state = DMSender().GetDevOnline2(*FDevItem, true);
    }
    if (state == DM_Online)
        RunWithTip(APP_DM_Tip_ReadingFromDevice, [this] { ReadFromDevice(false); });
}

// ---- buttons ----------------------------------------------------------------------

void TDM_BaseParametersForm::Btn_ReadFromDeviceClick()
{
    CheckDeviceReady(FCheckModelType);
    RunWithTip(APP_DM_Tip_ReadingFromDevice, [this] { ReadFromDevice(true); });
}

// Common path of a write. Pass checked as true only if the device has been checked already. The
// values are collected before the step starts, so WriteToDevice sends what stood in the window at
// that moment.
void TDM_BaseParametersForm::RunWriteAction(bool checked)
{
    // A write always compares the model, whereas a read does so only when FCheckModelType is set.
    if (!checked)
        CheckDeviceReady(true);
    CheckParamValues();
    CollectParamValues();
    RunWithTip(APP_DM_Tip_WritingToDevice, [this] { WriteToDevice(); });
}

void TDM_BaseParametersForm::Btn_WriteToDeviceClick()
{
    RunWriteAction(false);
}

// Changes the controls only; neither the device nor the database is touched until a write or a
// save. Combo boxes and spin edits without an integer default keep their value, and date fields
// are cleared.
void TDM_BaseParametersForm::Btn_ResetToDefaultClick()
{
    TWaitCursor wait;
    for (const TParamControl &c : FParamList) {
        if (!c.Param)
            continue;
        const QVariant def = c.Param->FDefaultValue;
        const bool isText = def.typeId() == QMetaType::QString;
        switch (c.Kind) {
        case pkComboBox:
        case pkSpinEdit:
            if (IsInteger(def))
                ShowControlValue(c, def);
            break;
        case pkEdit:
            static_cast<QLineEdit *>(c.Control)->setText(isText ? def.toString() : QString());
            break;
        case pkDateEdit:
            static_cast<QDateEdit *>(c.Control)->clear();
            break;
        case pkLabel:
            static_cast<QLabel *>(c.Control)->setText(isText ? def.toString() : QStringLiteral("-"));
            break;
        }
    }
}

void TDM_BaseParametersForm::Btn_SaveClick()
{
    CheckParamValues();
    SaveToDatabase();
    ShowInfo(APP_DM_Tip_ParamSaved);
}

void TDM_BaseParametersForm::Btn_ExportClick()
{
    // Values are checked and collected before the file dialog opens, so a refusal comes before the
    // user has chosen a name.
    CheckParamValues();
    CollectParamValues();
    QString file = UIService().GetSaveFileName(APP_DM_Btn_Export, QString(), kDPFFilter);
    if (file.isEmpty())
        return;
    // "panel" becomes "panel.DPF", while "panel.txt" keeps the suffix the user typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".DPF");
    ExportParamFile(file);
}

// Writes FValueList as it stands, so it has to be collected beforehand, and needs a device for the
// type and model that go into the file.
void TDM_BaseParametersForm::ExportParamFile(const QString &fileName)
{
    WriteParamFile(fileName, ParamFileLines(FDevItem->FDevType, FDevItem->FModelName, FValueList));
    ShowInfo(DMText_ExportParamsSucceed);
}

void TDM_BaseParametersForm::Btn_ImportClick()
{
    const QString file = UIService().GetOpenFileName(APP_DM_Btn_Import, QString(), kDPFFilter);
    if (!file.isEmpty())
        ImportParamFile(file);
}

// Takes a file in three stages: parsing it for this device type and model, checking each value
// against its control, then trying the whole set against the window's rules. A success changes
// only the window; writing to the device or saving is left to the user. A device has to be set.
void TDM_BaseParametersForm::ImportParamFile(const QString &fileName)
{
    QStringList lines;
    TParamValueList values;
    // Problems are gathered over all values and shown together, each with its line, so the file
    // can be corrected in one go.
    QStringList problems;
    try {
        lines = ReadParamFile(fileName);
        values = ParseParamFileValues(lines, FDevItem->FDevType, FDevItem->FModelName, CollectedParams(),
                                      fileName);
    } catch (const EConvertError &e) {
        ShowErrorAndAbort(QString::fromUtf8(e.what()));
    }
    // A choice must be one the combo box offers, a number one its box
    // shows as it is.
    for (const TParamValueItem &v : values) {
        const QString line = QStringLiteral("line %1: ").arg(ParamFileLine(lines, *v.FParamItem));
        // Checked against the entries really in the combo box. If it offers 0 to 3 and the file
        // says 9, the value is reported, because there would be no entry to select.
        for (const TParamControl &c : ControlsOfKind(pkComboBox))
            if (c.Param == v.FParamItem &&
                static_cast<QComboBox *>(c.Control)->findData(v.FValue.toInt()) < 0)
                problems << line + QStringLiteral("%1: %2 is no choice")
                                       .arg(c.Param->FParamNo)
                                       .arg(v.FValue.toLongLong());
        // A spin edit would quietly limit the number: 300 for a one-byte parameter would show as
        // 255. The range is therefore tested on the file's value before it is shown.
        for (const TParamControl &c : ControlsOfKind(pkSpinEdit))
            if (c.Param == v.FParamItem && v.FParamItem->FParamType == ptInteger) {
                const auto [low, high] = ParamRange(*c.Param);
                if (const QString why = RangeProblem(c.Param->FParamNo, v.FValue.toLongLong(), low, high);
                    !why.isEmpty())
                    problems << line + why;
            }
    }
    if (!problems.isEmpty())
        ShowErrorAndAbort(ParamFileRefusal(fileName, problems.join(QLatin1Char('\n'))));
    // The window's own rules over its values (a target chosen twice...):
    // refused as a refusal of the file, the values shown before come back.
    TParamValueList shown;
    for (const TParamControl &c : FParamList) {
        bool has = false;
        const QVariant value = c.Param ? ShownValue(c, &has) : QVariant();
        if (has)
            shown << TParamValueItem{value, c.Param};
    }
    const TParamValueList before = FValueList;
    // ShowParamValues reads FValueList, so the saved control values are put there for the moment
    // of showing, and then the list held before the import comes back.
    const auto restore = [&] {
        FValueList = shown;
        ShowParamValues(false);
        FValueList = before;
    };
    // ParamValuesRefusal takes no values as arguments, so the imported ones are put in place
    // before it is asked and taken back if it refuses.
    FValueList = values;
    ShowParamValues(false);
    QString refusal;
    try {
        refusal = ParamValuesRefusal();
    } catch (...) {
        restore();
        throw;
    }
    if (!refusal.isEmpty()) {
        restore();
        ShowErrorAndAbort(ParamFileRefusal(fileName, refusal));
    }
    ShowInfo(DMText_ImportParamsSucceed);
}

// ---- closing ----------------------------------------------------------------------

bool TDM_BaseParametersForm::StoresOnClose() const
{
    // isEnabledTo ignores the state of the window itself, so a button does not count as
    // unavailable merely because the whole window is disabled at the moment.
    auto available = [](const QPushButton *b) { return !b->isHidden() && b->isEnabledTo(b->window()); };
    // A window offering neither reading nor writing only displays values, and closing it stores
    // nothing.
    return available(Btn_ReadFromDevice) || available(Btn_WriteToDevice);
}

bool TDM_BaseParametersForm::QueryClose()
{
    if (!StoresOnClose())
        return true;
    // A refusal in CheckParamValues aborts before SaveToDatabase, so the database is not touched
    // by values that break the window's rules.
    return RunGuarded([this] {
        CheckParamValues();
        SaveToDatabase();
        return true;
    });
}

// The close button, Esc and the title bar's close all end here, as QDialog routes them to reject.
// During a run the window has to stay, because the running steps use it and its controls.
void TDM_BaseParametersForm::reject()
{
    if (Working() || !QueryClose())
        return;
    TDM_BaseDevParameterForm::reject();
}
