#pragma once
// The call tables of one device: the window of a guard unit, of an RW and
// of an M7 IP controller, each with one section per table it holds ("View
// & Edit" opens the project's editor, "View On Device" reads what the
// device holds) and "Download all", which writes the enabled sections in
// the window's order and stops at the first that fails.
//
//   TDM_GL_CallTableForm     common, IP
//   TDM_RWIPC_CallTableForm  button, common (common-door-station controllers), IP, priority
//   TDM_M7IPC_CallTableForm  common (common-door-station), IP, local (door-station), priority
//
// The on-device views read a table from the device row block by row block
// and list it with the project's names where a device matches.

#include "baseform.h"
#include "dmbaseparamform.h"
#include "dmcalltablewriters.h"

#include <map>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TDM_BaseCallTableViewForm : public TBaseForm {
    Q_OBJECT

public:
    QLabel *Label_Device = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_Close = nullptr;

    void SetDevItem(const TDeviceItem *devItem);
    // Reads the table; false after its error box (the view is then not shown).
    bool ViewOnDevice();
    // The texts of one listed row.
    QStringList RowTexts(int row) const;
    int RowCount() const;

protected:
    TDM_BaseCallTableViewForm(TDMCallTable table, const QStringList &columns, const QString &caption,
                              QWidget *owner);
    // The project's devices the rows are matched against.
    virtual void LoadMatches() = 0;
    virtual QStringList Entry(const TBaseTableRow &row) const = 0;
    // The device with this IP and unified address (hexadecimal), or null.
    const TDeviceItem *Match(const QString &ip, const QString &unifyAddr) const;
    void AddMatches(const TDeviceNameList &list);

    TDeviceItem FDevItem;
    std::vector<TDeviceItem> FMatches;
    bool FMatchAddress = true;

private:
    TDMCallTable FTable;
    QStringList FColumns;
};

class TDM_IPCallTableViewForm : public TDM_BaseCallTableViewForm {
    Q_OBJECT

public:
    explicit TDM_IPCallTableViewForm(QWidget *owner = nullptr);

protected:
    void LoadMatches() override;
    QStringList Entry(const TBaseTableRow &row) const override;
};

class TDM_CommonCallTableViewForm : public TDM_BaseCallTableViewForm {
    Q_OBJECT

public:
    explicit TDM_CommonCallTableViewForm(QWidget *owner = nullptr);

protected:
    void LoadMatches() override;
    QStringList Entry(const TBaseTableRow &row) const override;
};

class TDM_LocalCallTableViewForm : public TDM_BaseCallTableViewForm {
    Q_OBJECT

public:
    explicit TDM_LocalCallTableViewForm(QWidget *owner = nullptr);

protected:
    void LoadMatches() override;
    QStringList Entry(const TBaseTableRow &row) const override;
};

class TDM_ButtonCallTableViewForm : public TDM_BaseCallTableViewForm {
    Q_OBJECT

public:
    explicit TDM_ButtonCallTableViewForm(QWidget *owner = nullptr);

protected:
    void LoadMatches() override;
    QStringList Entry(const TBaseTableRow &row) const override;
};

enum class TDMCallSection { Button, Common, IP, Local, Priority };

class TDM_BaseCallTableForm : public TDM_BaseDevParameterForm {
    Q_OBJECT

public:
    struct TSection {
        TDMCallSection Kind;
        QLabel *Label = nullptr;
        QPushButton *Btn_View = nullptr;
        QPushButton *Btn_ViewOnDevice = nullptr;
    };

    QPushButton *Btn_DownloadAll = nullptr;
    QPushButton *Btn_Close = nullptr;

    void SetDevItem(TDeviceItem *devItem) override;
    void ApplyLanguage() override;
    const std::vector<TSection> &Sections() const { return FSections; }
    const TSection *Section(TDMCallSection kind) const;
    bool SectionEnabled(TDMCallSection kind) const;

    void Btn_DownloadAllClick();
    void ViewClick(TDMCallSection kind);
    void ViewOnDeviceClick(TDMCallSection kind);

protected:
    TDM_BaseCallTableForm(const std::vector<TDMCallSection> &order, QWidget *owner);
    // Which sections the device holds.
    virtual bool Holds(TDMCallSection kind, const TDeviceItem &device) const = 0;

private:
    std::vector<TSection> FSections;
};

class TDM_GL_CallTableForm : public TDM_BaseCallTableForm {
    Q_OBJECT

public:
    explicit TDM_GL_CallTableForm(QWidget *owner = nullptr);

protected:
    bool Holds(TDMCallSection kind, const TDeviceItem &device) const override;
};

class TDM_RWIPC_CallTableForm : public TDM_BaseCallTableForm {
    Q_OBJECT

public:
    explicit TDM_RWIPC_CallTableForm(QWidget *owner = nullptr);

protected:
    bool Holds(TDMCallSection kind, const TDeviceItem &device) const override;
};

class TDM_M7IPC_CallTableForm : public TDM_BaseCallTableForm {
    Q_OBJECT

public:
    explicit TDM_M7IPC_CallTableForm(QWidget *owner = nullptr);

protected:
    bool Holds(TDMCallSection kind, const TDeviceItem &device) const override;
};
