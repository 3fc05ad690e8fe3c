#pragma once
// The property and parameter windows of the IP controllers, guard units
// and network-controller cameras. Each only places its controls with the
// parameter index of each (the base fills, reads, writes, stores, resets,
// exports and imports them) and adds its own rules:
//
//   TDM_BaseDevicePropertyForm   model, versions, dates and the two project
//                                tags of a camera; read on first activation
//   TDM_GLPropertyForm           + call counts; opens TDM_GLParameterForm
//   TDM_IPCPropertyForm          + call counts; opens the parameter window
//                                of its series and kind; puts the project's
//                                IP segment into parameter 26 after a read
//   TDM_GLParameterForm, TDM_M7IPC_DS_ParameterForm,
//   TDM_M7IPC_CDS_ParameterForm, TDM_RWIPC_DS_ParameterForm,
//   TDM_RWIPC_CDS_ParameterForm  the parameters, on pages
//   TDM_GLCallPriorityForm       the eight guard-unit transfer entries, or
//                                the project's
//   TDM_GLCallPriorityViewForm   the same entries as read from the device
//
// Guard-unit entries (GL1IP..GL8IP, EventUpIP1..4) list "None" (255) and
// the enabled guard units and PCs by the last octet of their IP.

#include "dmbaseparamform.h"

#include <QList>

class QCheckBox;
class QGroupBox;
class QTabWidget;

// ---- property windows ------------------------------------------------------------------

class TDM_BaseDevicePropertyForm : public TDM_BaseParametersForm {
    Q_OBJECT

public:
    explicit TDM_BaseDevicePropertyForm(QWidget *owner = nullptr);

    QGroupBox *GB_DevInfo = nullptr;
    QGroupBox *GB_ProjectTags = nullptr;
    QGroupBox *GB_RunInfo = nullptr;  // only where a window adds call counts
    QLineEdit *Edit_ProjectName = nullptr;
    QLineEdit *Edit_InstallPosition = nullptr;
    QPushButton *Btn_ClearTags = nullptr;
    QPushButton *Btn_DownloadTags = nullptr;
    QPushButton *Btn_ParameterManagement = nullptr;  // hidden unless a window has one
    QPushButton *Btn_CallTable = nullptr;            // hidden unless its window exists

    void ApplyLanguage() override;
    void SetDevItem(TDeviceItem *devItem) override;

    // The tags emptied once the device is known to be online, then written.
    void Btn_ClearTagsClick();
    void Btn_DownloadTagsClick();

protected:
    QGridLayout *FRunGrid = nullptr;
    // The "Runtime Information" box with the two call counts.
    void AddRunInfo(int callCountIndex, int succCountIndex);
    virtual void Btn_ParameterManagementClick() {}
    virtual void Btn_CallTableClick() {}
};

class TDM_GLPropertyForm : public TDM_BaseDevicePropertyForm {
    Q_OBJECT

public:
    explicit TDM_GLPropertyForm(QWidget *owner = nullptr);
    void SetDevItem(TDeviceItem *devItem) override;

protected:
    void Btn_ParameterManagementClick() override;
    void Btn_CallTableClick() override;
};

class TDM_IPCPropertyForm : public TDM_BaseDevicePropertyForm {
    Q_OBJECT

public:
    explicit TDM_IPCPropertyForm(QWidget *owner = nullptr);
    void SetDevItem(TDeviceItem *devItem) override;
    bool ReadFromDevice(bool showSuccess) override;

    // The parameter 26 the device holds must be the third octet of the
    // project's IP; rewritten when it differs. Nothing is written when the
    // device does not answer the read.
    void CheckIPSegment();

protected:
    void Btn_ParameterManagementClick() override;
    void Btn_CallTableClick() override;
};

// ---- parameter windows ---------------------------------------------------------------

// A parameter window on pages; the title is "Parameters Management" and
// the device.
class TDM_PagedParametersForm : public TDM_BaseParametersForm {
    Q_OBJECT

public:
    explicit TDM_PagedParametersForm(QWidget *owner = nullptr);
    QTabWidget *PageControl = nullptr;
    // The titles of the pages and shared boxes the window has, and the caption.
    void ApplyLanguage() override;
    void SetDevItem(TDeviceItem *devItem) override;

protected:
    // A new page with a grid of parameter rows; headed boxes go on it with AddBox.
    QGridLayout *AddPage(const QString &objectName, QWidget **page = nullptr);
    QGridLayout *AddBox(QGridLayout *pageGrid, const QString &objectName, int row, int column);
    void SetPageTitle(const QString &objectName, const QString &title);
    // The boxes several controllers share: the calls' priorities over the
    // monitor, the X470 control (its three parameters from firstIndex on)
    // and the call tables' row counts (the local table's where it has one);
    // the RW controllers' DIP page.
    void AddCallPriorityBox(QGridLayout *pageGrid, int row, int column);
    void AddX470Box(QGridLayout *pageGrid, int row, int column, int firstIndex);
    void AddCallTableQuanBox(QGridLayout *pageGrid, int row, int column, bool localTable);
    void AddRWDipPage();
    QString FCaption;
};

class TDM_GLParameterForm : public TDM_PagedParametersForm {
    Q_OBJECT

public:
    explicit TDM_GLParameterForm(QWidget *owner = nullptr);
};

class TDM_M7IPC_DS_ParameterForm : public TDM_PagedParametersForm {
    Q_OBJECT

public:
    explicit TDM_M7IPC_DS_ParameterForm(QWidget *owner = nullptr);
    QCheckBox *chk_UseDefEventUp = nullptr;
    QList<QComboBox *> CB_EventUp;  // EventUpIP1..4

    void ApplyLanguage() override;
    void SetDevItem(TDeviceItem *devItem) override;
    QString ParamValuesRefusal() const override;
    void chk_UseDefEventUpClick();
};

// The M7 common-door-station controller; the RW door-station controller
// adds its DIP page.
class TDM_M7IPC_CDS_ParameterForm : public TDM_PagedParametersForm {
    Q_OBJECT

public:
    explicit TDM_M7IPC_CDS_ParameterForm(QWidget *owner = nullptr);
};

class TDM_RWIPC_DS_ParameterForm : public TDM_PagedParametersForm {
    Q_OBJECT

public:
    explicit TDM_RWIPC_DS_ParameterForm(QWidget *owner = nullptr);
};

class TDM_RWIPC_CDS_ParameterForm : public TDM_PagedParametersForm {
    Q_OBJECT

public:
    explicit TDM_RWIPC_CDS_ParameterForm(QWidget *owner = nullptr);
};

class TDM_GLCallPriorityForm : public TDM_BaseParametersForm {
    Q_OBJECT

public:
    explicit TDM_GLCallPriorityForm(QWidget *owner = nullptr, bool view = false);
    QCheckBox *chk_UseDefGLTrans = nullptr;  // null in the view
    QList<QComboBox *> CB_GL;                // GL1IP..GL8IP

    void ApplyLanguage() override;
    void SetDevItem(TDeviceItem *devItem) override;
    QString ParamValuesRefusal() const override;
    void chk_UseDefGLTransClick();

private:
    bool FView;
};

class TDM_GLCallPriorityViewForm : public TDM_GLCallPriorityForm {
    Q_OBJECT

public:
    explicit TDM_GLCallPriorityViewForm(QWidget *owner = nullptr) : TDM_GLCallPriorityForm(owner, true) {}
};

// The parameter window of an IP controller by its series and kind.
std::unique_ptr<TDM_BaseParametersForm> CreateIPCParameterForm(const TDeviceItem &device, QWidget *owner);
