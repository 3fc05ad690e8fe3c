#pragma once
// The editors of the input codes the call tables are built from, one grid
// row per device with only the code editable; an accepted code is stored
// at once (upper case), a refused one gets its error box and the cell
// returns to the stored code.
//
//   TDM_IPInputTableForm      IP input (3), every enabled top device;
//                             "Write to all device" runs the IP download
//   TDM_CommonInputTableForm  CDS input (8), door stations, monitors, guard
//                             units and PCs, filtered by kind and IP;
//                             "Write to all device" runs the common download
//   TDM_LocalInputTableForm   DS input (8), the door stations and monitors
//                             of one controller; "Write To Device" writes
//                             its local table

#include "baseform.h"
#include "deviceitem.h"
#include "dmwinhelpers.h"

#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class TDM_BaseInputTableForm : public TBaseForm {
    Q_OBJECT

public:
    QGroupBox *GB_Top = nullptr;
    QGridLayout *TopLayout = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_WriteToDevice = nullptr;
    QPushButton *Btn_Close = nullptr;
    // How the windows this one opens are shown; tests put their own in.
    TExecDialog ExecDialog = ExecModal;

    // The rows as stored, in grid order.
    const std::vector<TDeviceItem> &Items() const { return FItems; }
    int CodeColumn() const;
    // Reads the rows again (filters and choices as they stand).
    void Reload();
    virtual void Btn_WriteToDeviceClick() = 0;

protected:
    TDM_BaseInputTableForm(const QStringList &columns, int codeLength, QWidget *owner);
    virtual std::vector<TDeviceItem> LoadRows() = 0;
    // The read-only cells, one per column before the code.
    virtual QStringList Cells(const TDeviceItem &d) const = 0;
    virtual QString Code(const TDeviceItem &d) const = 0;
    virtual void SetCode(TDeviceItem &d, const QString &code) const = 0;
    // The typed value as it is checked and stored.
    virtual QString Normalize(const QString &typed) const { return typed.trimmed().toUpper(); }
    // ShowErrorAndAbort refuses the code.
    virtual void CheckCode(const TDeviceItem &d, const QString &code) const = 0;

private:
    void CodeChanged(QTableWidgetItem *item);

    std::vector<TDeviceItem> FItems;
    QStringList FColumns;
    bool FInLoading = false;
};

class TDM_IPInputTableForm : public TDM_BaseInputTableForm {
    Q_OBJECT

public:
    explicit TDM_IPInputTableForm(QWidget *owner = nullptr);
    QLabel *Label_ProjectName = nullptr;
    void Init();
    void ApplyLanguage() override;
    void Btn_WriteToDeviceClick() override;

protected:
    std::vector<TDeviceItem> LoadRows() override;
    QStringList Cells(const TDeviceItem &d) const override;
    QString Code(const TDeviceItem &d) const override { return d.FIPInputAddr; }
    void SetCode(TDeviceItem &d, const QString &code) const override { d.FIPInputAddr = code; }
    void CheckCode(const TDeviceItem &d, const QString &code) const override;
};

class TDM_CommonInputTableForm : public TDM_BaseInputTableForm {
    Q_OBJECT

public:
    explicit TDM_CommonInputTableForm(QWidget *owner = nullptr);
    QComboBox *Edit_IPList = nullptr;
    QCheckBox *Chk_DS = nullptr;
    QCheckBox *Chk_IM = nullptr;
    QCheckBox *Chk_GL = nullptr;
    // With a device the choice is fixed to its IP and the filters hidden.
    void Init(const TDeviceItem *device = nullptr);
    void ApplyLanguage() override;
    void Btn_WriteToDeviceClick() override;

protected:
    std::vector<TDeviceItem> LoadRows() override;
    QStringList Cells(const TDeviceItem &d) const override;
    QString Code(const TDeviceItem &d) const override { return d.FCDSInputAddr; }
    void SetCode(TDeviceItem &d, const QString &code) const override { d.FCDSInputAddr = code; }
    // Not trimmed: a blank is a character the device would store.
    QString Normalize(const QString &typed) const override { return typed.toUpper(); }
    void CheckCode(const TDeviceItem &d, const QString &code) const override;

private:
    void FilterChanged();
};

class TDM_LocalInputTableForm : public TDM_BaseInputTableForm {
    Q_OBJECT

public:
    explicit TDM_LocalInputTableForm(QWidget *owner = nullptr);
    QLabel *Label_Device = nullptr;
    QCheckBox *Chk_DS = nullptr;
    QCheckBox *Chk_IM = nullptr;
    void Init(const TDeviceItem &controller);
    void ApplyLanguage() override;
    void Btn_WriteToDeviceClick() override;

protected:
    std::vector<TDeviceItem> LoadRows() override;
    QStringList Cells(const TDeviceItem &d) const override;
    QString Code(const TDeviceItem &d) const override { return d.FDSInputAddr; }
    void SetCode(TDeviceItem &d, const QString &code) const override { d.FDSInputAddr = code; }
    void CheckCode(const TDeviceItem &d, const QString &code) const override;

private:
    TDeviceItem FController;
};

// The device must have a usable IP, be online and report its model; the
// error box and abort otherwise.
void CheckCallTableDevice(const TDeviceItem &device);
// "Write To Device" of one device: the checks, the writer under the wait
// cursor, then successText in an information box or the writer's message
// in an error box (abort).
void WriteToOneDevice(const TDeviceItem &device, bool (*writer)(const TDeviceItem &, QString &),
                      const QString &successText);
