// The control audit on a window made of every kind of control, each wired
// one way or left without a handler: it must name exactly the dead ones,
// however the live ones are wired, and see through the signals Qt connects
// to its own controls.
#include "guiapp.h"

#include "bmpbutton.h"
#include "controlaudit.h"
#include "guardedslot.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A control of the suite's own that reports its click by a signal.
class TClickPanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    void Click();
    void DblClick();
};

QStringList DeadNames(QWidget *window)
{
    QStringList out;
    for (const TDeadControl &c : FindDeadControls(window))
        out << c.Name;
    out.sort();
    return out;
}

template <class T>
T *Named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

}  // namespace

TEST(ControlAuditTest, NamesTheButtonsWithoutAHandlerHoweverTheOthersAreWired)
{
    QDialog w;
    w.setObjectName("Window");
    auto *lay = new QVBoxLayout(&w);
    auto add = [&](auto *control) {
        lay->addWidget(control);
        return control;
    };
    add(Named(new QPushButton("Dead"), "deadPush"));
    QObject::connect(add(Named(new QPushButton, "lambda")), &QPushButton::clicked, &w, [] {});
    QObject::connect(add(Named(new QPushButton, "guarded")), &QPushButton::clicked, &w, GuardedSlot([] {}));
    QObject::connect(add(Named(new QPushButton, "pressed")), &QPushButton::pressed, &w, [] {});
    // A tool button listens to its own pressed and released.
    add(Named(new QToolButton, "deadTool"));
    auto *checkable = add(Named(new QToolButton, "toggled"));
    checkable->setCheckable(true);
    QObject::connect(checkable, &QToolButton::toggled, &w, [] {});
    auto *withMenu = add(Named(new QToolButton, "menuTool"));
    withMenu->setMenu(new QMenu(withMenu));
    // A value, not a command; hidden; on a page not shown.
    add(Named(new QCheckBox, "check"));
    add(Named(new QPushButton, "hidden"))->hide();
    auto *pages = add(new QStackedWidget);
    pages->addWidget(new QWidget);
    pages->addWidget(Named(new QPushButton, "deadOnPage"));
    // Through a group.
    auto *group = new QButtonGroup(&w);
    group->addButton(add(Named(new QPushButton, "grouped")));
    QObject::connect(group, &QButtonGroup::idClicked, &w, [] {});
    // A box listens to its buttons; the role's signal must be connected.
    auto *box = add(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    box->button(QDialogButtonBox::Ok)->setObjectName("boxOk");
    box->button(QDialogButtonBox::Cancel)->setObjectName("boxCancel");
    QObject::connect(box, &QDialogButtonBox::accepted, &w, &QDialog::accept);
    // The bitmap button closes its dialog itself with a result.
    add(Named(new TMyBmpButton, "bmpDead"));
    add(Named(new TMyBmpButton, "bmpModal"))->SetModalResult(QDialog::Accepted);
    // The suite's own click-reporting control.
    add(Named(new TClickPanel, "panelDead"));
    auto *panel = add(Named(new TClickPanel, "panelLive"));
    QObject::connect(panel, &TClickPanel::DblClick, &w, [] {});

    EXPECT_EQ(DeadNames(&w),
              QStringList({"bmpDead", "boxCancel", "deadOnPage", "deadPush", "deadTool", "panelDead"}));
}

TEST(ControlAuditTest, NamesTheMenuAndToolBarItemsWithoutAHandler)
{
    QDialog w;
    w.setObjectName("Window");
    auto *lay = new QVBoxLayout(&w);
    auto *bar = new QMenuBar(&w);
    lay->setMenuBar(bar);
    QMenu *file = bar->addMenu("File");
    Named(file->addAction("Dead"), "deadItem");
    QObject::connect(Named(file->addAction("Live"), "liveItem"), &QAction::triggered, &w, [] {});
    file->addSeparator();
    Named(file->addMenu("Sub"), "subMenu")->menuAction()->setObjectName("subItem");
    Named(file->addAction("Hidden"), "hiddenItem")->setVisible(false);
    // An exclusive group listens to its items.
    QMenu *view = bar->addMenu("View");
    auto *choice = new QActionGroup(&w);
    choice->addAction(Named(view->addAction("Dead choice"), "deadChoice"));
    QMenu *lang = bar->addMenu("Language");
    auto *langs = new QActionGroup(&w);
    langs->addAction(Named(lang->addAction("English"), "english"));
    QObject::connect(langs, &QActionGroup::triggered, &w, [] {});
    // A menu that hands its items on.
    QMenu *tools = bar->addMenu("Tools");
    Named(tools->addAction("Handed on"), "handedOn");
    QObject::connect(tools, &QMenu::triggered, &w, [] {});
    // A menu nobody reaches: its item is not shown.
    QMenu *unreachable = bar->addMenu("Gone");
    Named(unreachable->addAction("Gone"), "goneItem");
    unreachable->menuAction()->setVisible(false);

    auto *tb = new QToolBar(&w);
    lay->addWidget(tb);
    Named(tb->addAction("Dead tool"), "deadToolAction");
    QObject::connect(Named(tb->addAction("Live tool"), "liveToolAction"), &QAction::triggered, &w, [] {});
    // A popup menu of the window's own.
    auto *popup = new QMenu(&w);
    Named(popup->addAction("Dead popup"), "deadPopup");

    EXPECT_EQ(DeadNames(&w), QStringList({"deadChoice", "deadItem", "deadPopup", "deadToolAction"}));
}

TEST(ControlAuditTest, AuditsEachShownWindowAndClosesTheModalOnes)
{
    TControlAudit audit(
        {{"Second", "dead", "kept without a handler on purpose"}, {"Second", "gone", "a stale entry"}});
    QDialog first;
    first.setObjectName("First");
    auto *open = new QPushButton("Open", &first);
    Named(new QPushButton("Dead", &first), "firstDead");
    QObject::connect(open, &QPushButton::clicked, &first, [&first] {
        QDialog second(&first);
        second.setObjectName("Second");
        Named(new QPushButton("Dead", &second), "dead");
        second.exec();
    });
    audit.OnShown("First", [open](QWidget &) { open->click(); });
    // Both closed by the audit, or the loops would never end.
    bool ended = false;
    QTimer::singleShot(0, &first, [&] {
        first.exec();
        ended = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_EQ(audit.Windows(), QStringList{"QDialog"});
    QStringList dead;
    for (const TDeadControl &c : audit.Dead())
        dead << c.Window + "/" + c.Name;
    EXPECT_EQ(dead, QStringList{"First/firstDead"});
    EXPECT_EQ(audit.UnusedInert(), QStringList{"Second/gone"});
}

// A window whose work is over before the audit's turn (a download of one
// card on a busy machine) is audited as it closes itself.
TEST(ControlAuditTest, AWindowDoneBeforeItsAuditIsAuditedAsItCloses)
{
    TControlAudit audit;
    QDialog quick;
    quick.setObjectName("Quick");
    Named(new QPushButton("Dead", &quick), "quickDead");
    bool ended = false;
    QTimer::singleShot(0, &quick, [&] {
        QTimer::singleShot(0, &quick, &QDialog::accept);  // before the audit's deferred turn
        quick.exec();
        ended = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_EQ(audit.Windows(), QStringList{"QDialog"});
    EXPECT_EQ(audit.Audited(), 1);
    ASSERT_EQ(audit.Dead().size(), 1);
    EXPECT_EQ(audit.Dead()[0].Name, "quickDead");
}

#include "controlaudit_test.moc"
