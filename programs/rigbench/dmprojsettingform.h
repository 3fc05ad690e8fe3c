#pragma once
// TDM_ProjSettingForm ("Project Setting"): the project's name, IP segment,
// series, description and mark. Save stores the project record and closes
// with OK; the segment and the series can be changed only while the
// project has no top device (SetSegmentEditable).

#include "baseform.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TDM_ProjSettingForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_ProjSettingForm(QWidget *owner = nullptr);

    QLabel *Label_ProjectName = nullptr;
    QLineEdit *Edit_ProjectName = nullptr;
    QLabel *Label_IPSeg = nullptr;
    QSpinBox *SpinEdit_IP1 = nullptr;
    QSpinBox *SpinEdit_IP2 = nullptr;
    QSpinBox *SpinEdit_IP3 = nullptr;
    QLabel *Label_SystemType = nullptr;
    QRadioButton *RB_RW = nullptr;
    QRadioButton *RB_M7 = nullptr;
    QLabel *Label_Description = nullptr;
    QPlainTextEdit *Memo_Description = nullptr;
    QLabel *Label_Mark = nullptr;
    QPlainTextEdit *Memo_Mark = nullptr;
    QPushButton *Btn_InsertTimeline = nullptr;
    QPushButton *Btn_Save = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    void ApplyLanguage() override;
    void SetSegmentEditable(bool editable);
    void Btn_InsertTimelineClick();
    void Btn_SaveClick();

private:
    void LoadProject();
};

// The text of a memo as stored: without one trailing line break.
QString MemoTextToStore(const QString &text);
