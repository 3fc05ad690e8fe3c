#pragma once
// TDM_DeviceConsoleForm: the main window of the device-management program.
// It shows the project's device tree with its online states, offers the
// program's windows through its menus, buttons and the tree's context menu
// (an item whose window the program does not have yet stays hidden, see
// dmwindowcatalog.h), starts and stops the device transport, and answers a
// device's test tip.
//
// The online checks run as steps (TTipSteps) so that the tip and the
// "Searching..." text are on the screen while the blocking requests wait;
// the console is disabled meanwhile, and OnlineCheckRunning() says whether
// one is under way.

#include "baseform.h"
#include "devicetree.h"
#include "dmwinhelpers.h"

#include <QStringList>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class TTipSteps;
class TUDPCmd;

class TDM_DeviceConsoleForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_DeviceConsoleForm(QWidget *owner = nullptr);
    ~TDM_DeviceConsoleForm() override;

    // ---- controls
    TDM_DeviceTree *DeviceTree = nullptr;
    QMenuBar *MainMenu = nullptr;
    QMenu *MM_File = nullptr;
    QAction *MM_Management_ChgPassword = nullptr;
    QAction *MM_Management_Exit = nullptr;
    QMenu *MM_Language = nullptr;
    QMenu *MM_Help = nullptr;
    QAction *MM_Help_Content = nullptr;
    QAction *MM_Help_About = nullptr;
    QPushButton *Btn_RefreshOnline = nullptr;
    QPushButton *Btn_Import = nullptr;
    QPushButton *Btn_Export = nullptr;
    QPushButton *Btn_ReportDevice = nullptr;
    QGroupBox *GB_OnlineInfo = nullptr;
    QList<QLabel *> Image_Online;  // the five state pictures of the legend
    QList<QLabel *> Label_Online;  // and their texts
    QGroupBox *GB_ProjInfo = nullptr;
    QLabel *Label_ProjectNameCaption = nullptr;
    QLabel *Label_ProjectName = nullptr;
    QLabel *Label_DescriptionCaption = nullptr;
    QLabel *Label_Description = nullptr;
    QTimer *EventCheckTimer = nullptr;

    QMenu *PopupMenu = nullptr;
    QAction *pop_Management = nullptr;
    QAction *pop_ProjectProperty = nullptr;
    QAction *pop_IPNodeConfig = nullptr;
    QAction *pop_GuardCenterPriority = nullptr;
    QAction *pop_EventUpSetting = nullptr;
    QAction *pop_DSConfig = nullptr;
    QAction *pop_IMConfig = nullptr;
    QAction *pop_ExtendMonitorConfig = nullptr;
    QAction *pop_OtherDeviceConfig = nullptr;
    QAction *pop_CheckDSOnline = nullptr;
    QAction *pop_CheckIMOnline = nullptr;
    QAction *pop_CheckOtherDeviceOnline = nullptr;
    QAction *pop_CheckNetworkDeviceOnline = nullptr;
    QAction *pop_CommonInputTable = nullptr;
    QAction *pop_IPInputTable = nullptr;
    QAction *pop_tipIPC = nullptr;

    // ---- state
    QTreeWidgetItem *FLastCheckNode = nullptr;
    bool FFirstActive = true;
    // The debug log switched on by the first activation (empty: none).
    QString LogFileName = QStringLiteral("rigbench.log");
    // Shows the windows the console opens; tests put their own in.
    TExecDialog ExecDialog = ExecModal;

    // The menu's languages in their order.
    static const QStringList &MenuLanguageCodes();
    QAction *LanguageItem(const QString &code) const;

    // ---- operations
    void DoInit();
    void StartWork();
    void ApplyLanguage() override;
    void ChangeLanguage(const QString &code);
    void CheckCurrLanguage();
    void UpdateLanguageMenu();
    void ShowProjectInfo();
    void ReloadTree();
    void DoDeviceTip(const TUDPCmd &cmd);
    void EventCheckTimerTimer();

    // ---- online checks (steps; see OnlineCheckRunning)
    void RefreshTopDeviceOnline();
    void CheckGroupOnline(TDeviceTreeNode *group);
    void CheckIMGroupOnline(TDeviceTreeNode *group);
    bool OnlineCheckRunning() const;

    // ---- context menu
    void UpdatePopupMenu(TDeviceTreeNode *node);
    void FindThisDevice(TDeviceTreeNode *node);

    // ---- buttons and menu items
    void Btn_RefreshOnlineClick();
    void Btn_ImportClick();
    void Btn_ExportClick();
    void Btn_ReportDeviceClick();
    void MM_Management_ChgPasswordClick();
    void pop_ManagementClick();
    void pop_ProjectPropertyClick();
    void pop_IPNodeConfigClick();
    void pop_GuardCenterPriorityClick();
    void pop_EventUpSettingClick();
    void pop_DSConfigClick();
    void pop_IMConfigClick();
    void pop_ExtendMonitorConfigClick();
    void pop_OtherDeviceConfigClick();
    void pop_CheckDSOnlineClick();
    void pop_CheckIMOnlineClick();
    void pop_CommonInputTableClick();
    void pop_IPInputTableClick();

    // The project file of the Export and Import buttons.
    void ExportProject(const QString &fileName);
    void ImportProject(const QString &fileName);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void BuildMenus();
    void BuildPopupMenu();
    QAction *AddPopupItem(const char *name, void (TDM_DeviceConsoleForm::*handler)());
    // The group a check command works on for the focused node.
    TDeviceTreeNode *CheckGroupFor(TDeviceTreeNode *node, TDeviceTreeItemType type) const;
    // The top device a configuration command works on (level 1 to 3).
    TDeviceTreeNode *ConfigTopFor(TDeviceTreeNode *node) const;
    // Members of a group in node order, each monitor followed by its
    // extended monitors when withSubs.
    static QStringList GroupMemberIDs(TDeviceTreeNode *group, bool withSubs);
    void RunGroupCheck(TDeviceTreeNode *group, int batchSize, bool withSubs);
    void ApplyMemberStates(const QString &topID, const QStringList &ids, const QString &flags);
    void CheckFinished(bool ok, const QString &error);
    void CloseWithoutQuery();

    TTipSteps *FCheckSteps = nullptr;
    std::function<void()> FCheckCleanup;
    QList<QAction *> FLanguageItems;
    bool FCloseWithoutQuery = false;
};
