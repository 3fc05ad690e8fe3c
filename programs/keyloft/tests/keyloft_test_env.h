#pragma once
// The access-control program under test, on both engines: a database with
// the access-control tables and the accounts of the application tests
// ("card" holds only right 3); simulated access controllers on loopback
// addresses. Boxes are answered by a scripted UI service, and a window a
// command opens goes to Opened instead of its own loop. KeyloftTest puts
// the windows on the test's own module, logged in as "card", with the
// program's services and the transport on the test PC address at ports the
// system picks; the program test starts the program itself.
#include "apptestenv.h"
#include "nettest_support.h"

#include "access_controller.h"
#include "appmessage.h"
#include "dbcontrols.h"
#include "dbschema.h"
#include "dwbiz.h"
#include "dwcmdfilter.h"
#include "dwdataparse.h"
#include "dwschema.h"
#include "dwservices.h"
#include "keyloftstartup.h"
#include "keyloftwindows.h"
#include "sysipconfig.h"
#include "udptransfer.h"
#include "utils.h"

#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <functional>

// Types text into a bound edit as a user would: its old text selected and
// deleted first.
inline void Type(TDBLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

struct TSimController {
    std::unique_ptr<TSimDevice> Dev;
    std::unique_ptr<TSimAccessController> Ctl;
    QString DeviceID;
    QString IP() const { return Dev->IP(); }
};

class KeyloftDbTest : public TAppDbTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDWSchema(registry);
    }
    void SetUp() override
    {
        TAppDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UIScope = std::make_unique<TUIServiceScope>(&UI);
        // The program's debug log goes to the test's own folder.
        qputenv("XDG_STATE_HOME", (TestConfigDir() + QStringLiteral("/state")).toLocal8Bit());
        // A main window that closes must not end the test program's loop.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        TDWServices services;
        services.ModalRunner = [this](QDialog &d) {
            Opened << QString::fromLatin1(d.metaObject()->className());
            return OnModal ? OnModal(d) : int(QDialog::Rejected);
        };
        ServicesScope = std::make_unique<TDWServicesScope>(std::move(services));
    }
    void TearDown() override
    {
        ServicesScope.reset();
        KeyloftWindows() = {};
        Controllers.clear();
        UIScope.reset();
        TAppDbTest::TearDown();
    }

    // A registered controller row (DeviceID "DEVnnnnnnn").
    QString RegisterDevice(const QString &no, const QString &name, const QString &ip, int online = 0)
    {
        const QString id = QStringLiteral("DEV%1").arg(++FNextID, 7, 10, QLatin1Char('0'));
        Conn().ExecSQL("INSERT INTO DW_Device (DeviceID, DeviceNo, DeviceName, IP, IntIP, DevAddr, DevType, "
                       "Online) VALUES (?, ?, ?, ?, ?, '0', 'NSW', ?)",
                       {id, no, name, ip, qint64(ParseIPv4(ip).value_or(0)), online});
        return id;
    }
    // A simulated controller from 127.0.0.<first> on that talks to pc's
    // ports, registered under name and number unless told otherwise.
    TSimController &AddController(const QString &no, const QString &name, bool registered = true,
                                  int first = 120, const TUDPCmdTransfer &pc = UDPCmdTransfer())
    {
        TSimController c;
        c.Dev = StartSimDevice(pc, first);
        EXPECT_TRUE(c.Dev) << "no free simulated device address";
        c.Ctl = std::make_unique<TSimAccessController>(*c.Dev);
        if (registered)
            c.DeviceID = RegisterDevice(no, name, c.Dev->IP());
        Controllers.push_back(std::move(c));
        return Controllers.back();
    }
    int Rows(const QString &sql, const TSqlParams &params = {})
    {
        return Conn().SQLValue(sql, 0, params).toInt();
    }
    QStringList BoxTexts() const
    {
        QStringList out;
        for (const auto &b : UI.Boxes)
            out << b.Text;
        return out;
    }

    TScriptedUIService UI;
    std::unique_ptr<TUIServiceScope> UIScope;
    std::unique_ptr<TDWServicesScope> ServicesScope;
    std::deque<TSimController> Controllers;  // references stay valid as it grows
    QStringList Opened;                      // classes of the windows shown modally
    std::function<int(QDialog &)> OnModal;   // what such a window does; none: closed at once

private:
    int FNextID = 0;
};

class KeyloftTest : public KeyloftDbTest {
protected:
    void SetUp() override
    {
        KeyloftDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
        FApp->LoginRightID = KeyloftRightID;
        ASSERT_TRUE(FApp->Login(QStringLiteral("card"), QStringLiteral("secret1")));
        SetSysIP(kPcIP);
        Services = std::make_unique<TKeyloftServices>(*FApp, TestPcSettings());
    }
    void TearDown() override
    {
        Controllers.clear();
        Services.reset();
        KeyloftDbTest::TearDown();
    }

    void StartTransport()
    {
        ASSERT_TRUE(UDPCmdTransfer().Start()) << UDPCmdTransfer().LastError().toStdString();
    }
    // Another transport in place of the program's (the services stop it).
    void UseTransport(TTransferSettings settings)
    {
        settings.BindIP = SysIP();
        InitUDPCmdTransfer(std::move(settings));
    }

    std::unique_ptr<TKeyloftServices> Services;
};

// Keyloft as a user starts it (TProgramTest).
class KeyloftProgramTest : public TProgramTest<KeyloftDbTest, TKeyloftProgram> {
protected:
    QString Value(const QString &sql, const TSqlParams &params = {})
    {
        return Conn().SQLValue(sql, QVariant(), params).toString();
    }
    int Stored(uint32_t cardNo)
    {
        return Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = ?",
                    {QStringLiteral("%1").arg(cardNo, 8, 10, QLatin1Char('0'))});
    }
};
