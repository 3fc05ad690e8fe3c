#pragma once
// The two windows of the project defaults that controllers can follow:
// - TDM_DefGLConfigForm ("Guard Center Priority"): the default guard-unit
//   input code and the call order GL1..GL8;
// - TDM_DefEventUpConfigForm ("Default Event Send Configuration"): the
//   event-upload targets EventUpIP1..4.
// Save checks, stores the project record and closes with OK. "Write to all
// device" checks and stores (the window stays open), then runs the
// downloads with their result display off and shows their merged log, or
// the success box.

#include "baseform.h"
#include "dmwinhelpers.h"

#include <QList>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Appends a download's log under its heading; two one-blank lines first
// when the log already holds lines.
void AppendDownloadLog(QStringList &log, const QString &heading, const QStringList &lines);

class TDM_BaseDefConfigForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_BaseDefConfigForm(int targets, QWidget *owner = nullptr);

    QList<QLabel *> Label_Targets;
    QList<QComboBox *> CB_Targets;
    QGroupBox *GB_Targets = nullptr;
    QPushButton *Btn_WriteToAll = nullptr;
    QPushButton *Btn_Save = nullptr;
    QPushButton *Btn_Cancel = nullptr;
    QStringList FLogList;
    // Shows the download windows; tests put their own in.
    TExecDialog ExecDialog = ExecModal;

    void ApplyLanguage() override;
    void Btn_SaveClick();
    virtual void Btn_WriteToAllClick() = 0;

protected:
    // The extra rows above the target lists.
    QLayout *FTopLayout = nullptr;
    // The values of the lists in order; raises the check's box on a
    // repeated target (message with %d for the position).
    QList<int> CheckedTargets(const QString &duplicateText) const;
    virtual void CheckAndStore() = 0;
    // The end of "Write to all device": the log in an error box, else the
    // success text.
    void ShowDownloadResult(const QString &successText) const;
};

class TDM_DefGLConfigForm : public TDM_BaseDefConfigForm {
    Q_OBJECT

public:
    explicit TDM_DefGLConfigForm(QWidget *owner = nullptr);

    QLabel *Label_DefGLInput = nullptr;
    QLineEdit *Edit_DefGLInput = nullptr;

    void ApplyLanguage() override;
    void Btn_WriteToAllClick() override;

protected:
    void CheckAndStore() override;
};

class TDM_DefEventUpConfigForm : public TDM_BaseDefConfigForm {
    Q_OBJECT

public:
    explicit TDM_DefEventUpConfigForm(QWidget *owner = nullptr);

    void ApplyLanguage() override;
    void Btn_WriteToAllClick() override;

protected:
    void CheckAndStore() override;
};

// The default guard-unit input's own checks (before the common input
// checks of the device model): empty, a character outside 0-9, A-J and
// "-", a second "-". Raises the box and aborts.
void CheckDefGLInputText(const QString &input);
