// The project file: its bytes for a small project against a golden file,
// an export imported into an empty database, and damaged or hostile files
// that must leave the database as it was; on both engines.
#include "dmwintestenv.h"

#include "dbtransaction.h"
#include "dmprojectfile.h"

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Writes UTF-16 little endian with the byte order mark in front. Decode takes the mark off again,
// so decoding an export, editing the text and encoding it gives a file of the same form.
QByteArray Utf16(const QString &text)
{
    QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return enc(text);
}

QString Decode(const QByteArray &bytes)
{
    QStringDecoder dec(QStringConverter::Utf16LE);
    return dec(bytes);
}

QString GoldenPath(const char *name)
{
    return qEnvironmentVariable("QUORVIN_RIGBENCH_GOLDEN") + QLatin1Char('/') + QLatin1String(name);
}

}  // namespace

// MakeSmallProject fills the database, BuildProjectFile writes it out, and ParseProjectFile with
// StoreProject takes a file back, whole or with a piece of its text changed. Dump turns the stored
// project into sorted lines, so comparing two string lists tells whether it has changed.
class ProjectFileTest : public DMWinTest {
protected:
    // One RW controller with two door stations (and a disabled third), one
    // monitor with an extended monitor (and a disabled second monitor), an
    // other device and a button entry; a guard unit with a button table of
    // its own; a PC; a disabled controller. The file leaves out the
    // disabled devices, the other device and the guard unit's table
    // (NotWritten names them).
    static inline const QStringList NotWritten{"device Door 3|",   "device Flat 0201|", "device Lift|",
                                               "device Old gate|", "device Old door|",  "button Guard|"};
    void MakeSmallProject(TDM_BizObject &biz)
    {
        TProjectInfo p = biz.GetProjectInfo();
        p.ProjectName = QStringLiteral("Harbour View");
        // A line break inside an XML attribute is read back as a blank unless it is written as a
        // character reference, and the mark below needs its ampersand, quotes and angle brackets
        // escaped. Both values have to survive the round trip.
        p.Description = QStringLiteral("Block A\nBlock B");
        p.Mark = QStringLiteral("keys at the desk & \"gate\" <2>");
        p.IP = QStringLiteral("10.0.5.1");
        p.DefGLInput = QStringLiteral("9-1");
        p.GL = {250, 241, 255, 255, 255, 255, 255, 255};
        biz.SaveProjectInfo(p);
        TDeviceItem ipc = AddDevice("Gate A", kModelRWIPC, "10.0.5.20", "C0C0");
        ipc.FUsedDefGLTrans = true;
        ipc.FIPInputAddr = QStringLiteral("12");
        Biz.SaveOneDevItem(ipc);
        TDeviceItem ds1 = AddDevice("Door 1", kModelDS, "10.0.5.20", "D0D0", "1", &ipc, kGroupDS);
        AddDevice("Door 2", kModelDS, "10.0.5.20", "D1D1", "2", &ipc, kGroupDS);
        TDeviceItem ds3 = AddDevice("Door 3", kModelDS, "10.0.5.20", "D2D2", "3", &ipc, kGroupDS);
        ds3.FEnabled = false;
        Biz.SaveOneDevItem(ds3);
        TDeviceItem im = AddDevice("Flat 0101", kModelRWIM, "10.0.5.20", "0101", "0101", &ipc, kGroupIM);
        im.FDSInputAddr = QStringLiteral("101");
        im.FExtendIMCount = 1;
        Biz.SaveOneDevItem(im);
        // The bedroom monitor hangs under Flat 0101 and not under the controller, which gives the
        // file its third device level: NetNode, IM, SUBIM. FExtendIMCount above is 1 to match it.
        TDeviceItem ext =
            AddDevice("Flat 0101 bedroom", kModelRWIM, "10.0.5.20", "0102", "0102", &im, kGroupIM);
        ext.FIsExtendIM = true;
        Biz.SaveOneDevItem(ext);
        // A button refers to its target by IP and address, not by key, so the reference can
        // survive an import that hands out new keys.
        biz.UpdateButtonCall(ipc.FDeviceID, 1, ds1.FIP, ds1.FUnifyAddr);
        TDeviceItem gl = AddDevice("Guard", kModelGL, "10.0.5.250", "0000");
        gl.FCDSInputAddr = QStringLiteral("0");
        Biz.SaveOneDevItem(gl);
        biz.UpdateButtonCall(gl.FDeviceID, 2, im.FIP, im.FUnifyAddr);
        AddDevice("Console", kModelPC, "10.0.5.241", "0000");
        TDeviceItem im2 = AddDevice("Flat 0201", kModelRWIM, "10.0.5.20", "0201", "0201", &ipc, kGroupIM);
        im2.FEnabled = false;
        Biz.SaveOneDevItem(im2);
        AddDevice("Lift", kModelDS, "10.0.5.20", "C1C1", "9", &ipc, kGroupOther);
        TDeviceItem old = AddDevice("Old gate", kModelRWIPC, "10.0.5.30", "C0C0");
        AddDevice("Old door", kModelDS, "10.0.5.30", "D0D0", "1", &old, kGroupDS);
        // Only the controller is switched off here. Old door stays enabled itself and has to drop
        // out of the file because the device above it does.
        old.FEnabled = false;
        Biz.SaveOneDevItem(old);
    }
    // The dump of what an export carries.
    QStringList Written(TMyADOConnection &conn)
    {
        QStringList out;
        // Lines are matched by their start. The bar that ends the prefixes keeps "device Door 3|"
        // from catching a Door 30, and "button Guard|" drops the guard unit's button while its
        // device line stays.
        for (const QString &line : Dump(conn))
            if (std::none_of(NotWritten.begin(), NotWritten.end(),
                             [&line](const QString &prefix) { return line.startsWith(prefix); }))
                out << line;
        return out;
    }
    // Everything the file carries, as text, by names rather than keys.
    QStringList Dump(TMyADOConnection &conn)
    {
        QStringList out;
        // The LEFT JOIN keeps top devices, which have no parent, in the list. The parent is given
        // by name because an import makes new keys.
        auto ds = conn.OpenSQL(QStringLiteral(
            "SELECT d.DeviceName, d.DevIndex, d.IP, d.IntIP, d.ModelID, d.DevAddr, d.DSInputAddr, "
            "d.CDSInputAddr, "
            "d.IPInputAddr, d.UnifyAddr, d.UsedDefGLTrans, d.UseDefEventUp, d.IsExtendIM, d.ExtendIMCount, "
            "d.Enabled, d.DevLevel, d.GType, p.DeviceName AS ParentName FROM DM_Device d LEFT JOIN DM_Device "
            "p "
            "ON p.DeviceID = d.ParentID"));
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList row;
            for (int i = 0; i < ds->FieldCount(); ++i)
                row << ds->Fields(i)->AsString();
            out << QStringLiteral("device ") + row.join(QLatin1Char('|'));
        }
        auto b = conn.OpenSQL(QStringLiteral(
            "SELECT d.DeviceName, b.BtnIndex, b.IP, b.DevAddr FROM DM_BtnCallTable b JOIN DM_Device d ON "
            "d.DeviceID = b.DeviceID"));
        for (b->First(); !b->Eof(); b->Next())
            out << QStringLiteral("button %1|%2|%3|%4")
                       .arg(b->Fields(0)->AsString(), b->Fields(1)->AsString(), b->Fields(2)->AsString(),
                            b->Fields(3)->AsString());
        // EventUpIP1 and SysType stand last so that the import test can cut them off by keeping
        // the first 14 fields; an export does not carry them. A column added before them needs a
        // change to that cut.
        auto p = conn.OpenSQL(QStringLiteral("SELECT ProjectName, Description, Mark, IP, IntIP, DefGLInput, "
                                             "GL1, GL2, GL3, GL4, GL5, GL6, GL7, GL8, "
                                             "EventUpIP1, SysType FROM DM_Project"));
        for (p->First(); !p->Eof(); p->Next()) {
            QStringList row;
            for (int i = 0; i < p->FieldCount(); ++i)
                row << p->Fields(i)->AsString();
            out << QStringLiteral("project ") + row.join(QLatin1Char('|'));
        }
        out << QStringLiteral("params %1")
                   .arg(conn.SQLValue(QStringLiteral("SELECT COUNT(*) FROM DM_DeviceParam"), 0).toInt());
        // The queries have no ORDER BY, so the rows may come in a different order from one
        // database to the next. Sorting makes equal contents give equal lists.
        out.sort();
        return out;
    }
    // The file's text with from replaced by to.
    static QByteArray Edited(QString text, const QString &from, const QString &to)
    {
        // A pattern no longer in the file would leave it undamaged, and the case would then fail
        // for a misleading reason; this check names the pattern. The text is a copy, so the
        // caller's stays as it was, and the replacement covers each occurrence: Rigbench changes
        // in the opening and the closing tag alike.
        EXPECT_TRUE(text.contains(from)) << from.toStdString();
        return Utf16(text.replace(from, to));
    }
    // What reading and storing the file raised, as its text; empty when
    // the file was stored.
    QString StoreError(const QByteArray &bytes)
    {
        // Parsing and storing share one try, so a case need not say which of them refuses the
        // file. The project file error is caught first for its own text; other standard exceptions
        // fall to the second handler.
        try {
            StoreProject(Biz, ParseProjectFile(bytes, QStringLiteral("bad.DAF")));
        } catch (const EProjectFileError &e) {
            return e.Text();
        } catch (const std::exception &e) {
            return QString::fromStdString(e.what());
        }
        return {};
    }
    // A second, empty database of the same engine with its business object.
    struct TOther {
        // Members are destroyed from the last to the first: the business object, then the
        // connection it was given as a plain pointer, then the database. The order of these lines
        // has to stay.
        TTestDatabase Db;
        std::unique_ptr<TMyADOConnection> Conn;
        TDM_BizObject Biz;
    };
    std::unique_ptr<TOther> OtherDatabase()
    {
        TSchemaRegistry reg;
        RegisterSchema(reg);
        auto o = std::make_unique<TOther>();
        o->Db = NewTestDatabase(Engine(), &reg);
        o->Conn = o->Db.Connect();
        o->Biz.SetConnection(o->Conn.get());
        return o;
    }
};

TEST_P(ProjectFileTest, ASmallProjectGivesTheGoldenFile)
{
    MakeSmallProject(Biz);
    const QByteArray bytes = BuildProjectFile(Biz);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE<\0?\0x\0m\0l\0"));
    // The exchange form: no disabled device, no other-device group, no
    // Enabled attribute, and a guard unit without children.
    const QString text = Decode(bytes);
    for (const char *absent :
         {"Door 3", "Flat 0201", "Old gate", "Old door", "OtherGroup", "Lift", "Enabled="})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
    // The tag has to close itself. Guard has a button in the database, and a child element written
    // for it would make the pattern fail.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("<NetNode DeviceName=\"Guard\"[^>]*/>"))));
    QFile golden(GoldenPath("small_project.DAF"));
    // With this variable set the golden file is written from the present output, so the comparison
    // below passes for whatever the export gives. The file is closed first because it has to be
    // opened again for reading.
    if (qEnvironmentVariableIsSet("QUORVIN_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(bytes);
        golden.close();
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    const QByteArray expected = golden.readAll();
    // The texts are compared first, which gives a readable difference; the bytes then catch what
    // decoding hides, such as a missing byte order mark.
    EXPECT_EQ(Decode(bytes), Decode(expected));
    EXPECT_EQ(bytes, expected);
}

TEST_P(ProjectFileTest, AnExportImportedIntoAnEmptyDatabaseGivesTheSameProject)
{
    MakeSmallProject(Biz);
    const QByteArray file = BuildProjectFile(Biz);

    auto other = OtherDatabase();
    // What the file does not carry stays; what the database held goes.
    TProjectInfo before = other->Biz.GetProjectInfo();
    before.EventUpIP[0] = 247;
    before.SystemType = stM7;
    other->Biz.SaveProjectInfo(before);
    other->Conn->ExecSQL(
        QStringLiteral("INSERT INTO DM_Device (DeviceID, DeviceName, Enabled, DevLevel) VALUES "
                       "('OLD0000001', 'Old', 1, 0)"));
    StoreProject(other->Biz, ParseProjectFile(file, QStringLiteral("small.DAF")));

    QStringList expected = Written(Conn());
    QStringList got = Dump(*other->Conn);
    // The two untouched project fields differ by design.
    auto project = [](QStringList &l) {
        // Keeps fields 0 to 13 of the project line, ProjectName to GL8, and drops EventUpIP1 and
        // SysType. The cut counts bars, so a bar inside the name, description or mark would shift
        // it.
        for (QString &line : l)
            if (line.startsWith(QLatin1String("project ")))
                line = line.section(QLatin1Char('|'), 0, 13);
    };
    const TProjectInfo after = other->Biz.GetProjectInfo();
    EXPECT_EQ(after.EventUpIP[0], 247);
    EXPECT_EQ(after.SystemType, stM7);
    project(expected);
    project(got);
    EXPECT_EQ(got, expected);
    // New keys, and the file written again is the same file.
    const QString keyOf = QStringLiteral("SELECT DeviceID FROM DM_Device WHERE DeviceName = ?");
    // One top device and the deepest one are looked up, so new keys are shown at both ends of the
    // tree.
    for (const QString &name : {QStringLiteral("Gate A"), QStringLiteral("Flat 0101 bedroom")})
        EXPECT_NE(Conn().SQLValue(keyOf, {}, {name}), other->Conn->SQLValue(keyOf, {}, {name}));
    EXPECT_EQ(Decode(BuildProjectFile(other->Biz)), Decode(file));
}

TEST_P(ProjectFileTest, ADamagedOrHostileFileLeavesTheDatabaseAsItWas)
{
    MakeSmallProject(Biz);
    const QStringList before = Dump(Conn());
    const QString good = Decode(BuildProjectFile(Biz));
    // A device the database refuses to store, the second top device of the
    // file: its first one would already be in.
    if (Engine() == TDbEngine::SQLite)
        Conn().ExecSQL(
            QStringLiteral("CREATE TRIGGER T_Boom BEFORE INSERT ON DM_Device WHEN NEW.DeviceName = "
                           "'BOOM' BEGIN SELECT RAISE(ABORT, 'boom'); END"));
    else {
        // PostgreSQL wants the trigger's body as a function, created first. RETURN NEW lets the
        // other rows in; a BEFORE trigger that returned null would silently skip the insert.
        Conn().ExecSQL(
            QStringLiteral("CREATE FUNCTION F_Boom() RETURNS trigger AS $$ BEGIN IF NEW.DeviceName = "
                           "'BOOM' THEN RAISE EXCEPTION 'boom'; END IF; RETURN NEW; END $$ LANGUAGE "
                           "plpgsql"));
        Conn().ExecSQL(QStringLiteral(
            "CREATE TRIGGER T_Boom BEFORE INSERT ON DM_Device FOR EACH ROW EXECUTE FUNCTION F_Boom()"));
    }
    auto edited = [&](const QString &from, const QString &to) { return Edited(good, from, to); };
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        QString Error;  // a part of the message
    };
    // Elements nested inside the project (itself two deep), each closed:
    // well-formed XML.
    auto nested = [&](int levels) {
        // Rigbench is level 1 and Project level 2, so 31 more elements reach level 33, one past
        // the limit of 32 named in the message.
        return edited("</Project>", QStringLiteral("<Deep>").repeated(levels) +
                                        QStringLiteral("</Deep>").repeated(levels) + "</Project>");
    };
    // A refused value: the file's refusal, the file, the element and why.
    const QString value = APP_DM_Tip_InvalidDevArchitectureFile + "\nbad.DAF: ";
    // An empty Error accepts whatever message comes, as for the two texts that are not complete
    // XML. Edits go by exact case and spelling: Version="1.0" leaves the version in the XML
    // declaration alone, and "Project " with its blank leaves ProjectName alone. The cases before
    // the last fail on what the file holds; BOOM is an acceptable name and is stopped by the
    // trigger during the insert.
    const TCase cases[] = {
        {"nested 200000 deep", nested(200000),
         APP_DM_Tip_InvalidDevArchitectureFile + "\nbad.DAF: elements nested deeper than 32 levels"},
        {"nested 33 deep", nested(31),
         APP_DM_Tip_InvalidDevArchitectureFile + "\nbad.DAF: elements nested deeper than 32 levels"},
        {"not XML", QByteArray("this is not a project"), QString()},
        {"cut short", Utf16(good.left(good.size() / 2)), QString()},
        {"a document type", edited("<Rigbench", "<!DOCTYPE Rigbench [<!ENTITY x \"y\">]><Rigbench"),
         QStringLiteral("document type")},
        {"another root", edited("Rigbench", "Workbench"),
         APP_DM_Tip_InvalidDevArchitectureFile +
             "\nbad.DAF: the root element is <Workbench>, not <Rigbench>"},
        {"no project",
         Utf16(QString(good)
                   .replace(QStringLiteral("Project "), QStringLiteral("Projekt "))
                   .replace(QStringLiteral("</Project>"), QStringLiteral("</Projekt>"))),
         APP_DM_Tip_InvalidDevArchitectureFile + "\nbad.DAF: <Rigbench> holds no <Project>"},
        {"version 1.1", edited("Version=\"1.0\"", "Version=\"1.1\""),
         APP_DM_Tip_DevArchiFileVerError + "\nbad.DAF: Version \"1.1\", this program reads \"1.0\""},
        {"an empty GL1", edited("GL1=\"250\"", "GL1=\"\""),
         value + "<Project> (line 3): '' is not a valid integer value (GL1)"},
        {"a missing IP",
         edited("DeviceName=\"Guard\" DevIndex=\"0\" IP=\"10.0.5.250\"",
                "DeviceName=\"Guard\" DevIndex=\"0\""),
         value + "<NetNode> (line 19): the attribute IP is missing"},
        {"a bad index deep down",
         edited("DeviceName=\"Flat 0101 bedroom\" DevIndex=\"5\"",
                "DeviceName=\"Flat 0101 bedroom\" DevIndex=\"five\""),
         value + "<SUBIM> (line 11): 'five' is not a valid integer value (DevIndex)"},
        {"refused while storing", edited("DeviceName=\"Guard\"", "DeviceName=\"BOOM\""),
         QStringLiteral("boom")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString error = StoreError(c.Bytes);
        EXPECT_FALSE(error.isEmpty());
        if (!c.Error.isEmpty()) {
            EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
        }
        EXPECT_EQ(Dump(Conn()), before);
    }
}

// The files here can be read as XML. What is refused is a value, and the message has to lead the
// reader to it by element, device name and line.
TEST_P(ProjectFileTest, AValueItsEditorsRefuseIsRefusedByElementAndNothingIsStored)
{
    MakeSmallProject(Biz);
    const QStringList before = Dump(Conn());
    const QString good = Decode(BuildProjectFile(Biz));
    auto edited = [&](const QString &from, const QString &to) { return Edited(good, from, to); };
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        QString Where, Error;  // parts of the message
    };
    // At 5000 characters the name is a hundred times its limit of 50. The expected message gives
    // the first 50 and three dots, and the size check in the loop fails if the rest is repeated.
    const QString longName(5000, QLatin1Char('n'));
    // The file's refusal, the file, then the element refused.
    const QString refusal = APP_DM_Tip_InvalidDevArchitectureFile + "\nbad.DAF: ";
    const TCase cases[] = {
        {"two top devices of one IP",
         edited("DeviceName=\"Console\" DevIndex=\"0\" IP=\"10.0.5.241\"",
                "DeviceName=\"Console\" DevIndex=\"0\" IP=\"10.0.5.20\""),
         "<NetNode> \"Console\" (line 18)", APP_DM_Tip_IPExist},
        {"a model no model of the catalogue is", edited("ModelID=\"0000000001\"", "ModelID=\"0000000099\""),
         "<NetNode> \"Gate A\" (line 4): ModelID", App_DM_Tip_InvalidDeviceModel},
        {"a model key longer than its field",
         edited("\"Door 1\" DevIndex=\"1\" IP=\"10.0.5.20\" ModelID=\"0000000011\"",
                "\"Door 1\" DevIndex=\"1\" IP=\"10.0.5.20\" ModelID=\"00000000011\""),
         "<DS> \"Door 1\" (line 6)", "Field [ModelID] holds at most 10 characters"},
        {"a door station of a controller's model",
         edited("\"Door 1\" DevIndex=\"1\" IP=\"10.0.5.20\" ModelID=\"0000000011\"",
                "\"Door 1\" DevIndex=\"1\" IP=\"10.0.5.20\" ModelID=\"0000000001\""),
         "<DS> \"Door 1\" (line 6): ModelID", App_DM_Tip_InvalidDeviceModel},
        {"a name of 5,000 characters", edited("\"Door 2\"", QLatin1Char('"') + longName + QLatin1Char('"')),
         "<DS> \"" + QString(50, QLatin1Char('n')) + "...\" (line 7): DeviceName",
         "Field [DeviceName] holds at most 50 characters"},
        {"an enabled device without a name", edited("\"Door 2\"", "\"\""), "<DS> \"\" (line 7): DeviceName",
         APP_DM_Tip_InputDeviceName},
        {"a project name longer than its field",
         edited("\"Harbour View\"", QLatin1Char('"') + QString(51, QLatin1Char('p')) + QLatin1Char('"')),
         "<Project> (line 3): ProjectName", "Field [ProjectName] holds at most 50 characters"},
        {"a door station's input a monitor has",
         edited("DevAddr=\"1\" DSInputAddr=\"\"", "DevAddr=\"1\" DSInputAddr=\"101\""),
         "<IM> \"Flat 0101\" (line 10): DSInputAddr", APP_DM_Tip_DSInputExist},
        {"a guard unit's input the project's default", edited("CDSInputAddr=\"0\"", "CDSInputAddr=\"9-1\""),
         "<NetNode> \"Guard\" (line 19): CDSInputAddr", APP_DM_Tip_CDSInputExist},
        {"a monitor address of three characters", edited("DevAddr=\"0101\"", "DevAddr=\"101\""),
         "<IM> \"Flat 0101\" (line 10): DevAddr", APP_DM_tip_InvalidDevAddr},
        {"an extended monitor at its monitor's address", edited("DevAddr=\"0102\"", "DevAddr=\"0101\""),
         "<SUBIM> \"Flat 0101 bedroom\" (line 11): DevAddr", APP_DM_Tip_DevAddrExist},
        {"two buttons calling one target",
         edited("<Button IP=\"10.0.5.20\" DevAddr=\"D0D0\" BtnIndex=\"1\"/>",
                "<Button IP=\"10.0.5.20\" DevAddr=\"D0D0\" BtnIndex=\"1\"/>"
                "<Button IP=\"10.0.5.20\" DevAddr=\"D0D0\" BtnIndex=\"2\"/>"),
         "<NetNode> \"Gate A\", <Button> 2 (line 15)", APP_DM_Tip_ButtonDeviceSelected},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString error = StoreError(c.Bytes);
        // Stricter than in the test before: the message has to begin with the refusal, the file
        // and the element, while the reason may stand anywhere in it.
        EXPECT_TRUE(error.startsWith(refusal + c.Where)) << error.left(400).toStdString();
        EXPECT_TRUE(error.contains(c.Error)) << error.left(400).toStdString();
        EXPECT_LT(error.size(), 400);  // a long value is named, not echoed
        EXPECT_EQ(Dump(Conn()), before);
    }
    // The file as it was goes in.
    StoreProject(Biz, ParseProjectFile(Utf16(good), QStringLiteral("good.DAF")));
    // An import replaces the devices. Twelve were stored, and seven come back: Gate A with Door 1,
    // Door 2, Flat 0101 and its bedroom monitor, then Guard and Console.
    EXPECT_EQ(Rows("DM_Device"), 7);
}

TEST_P(ProjectFileTest, ChildrenAreTakenByPositionAndGroupName)
{
    // Any child of the project is a top device; a child of a device with
    // another name than the groups' is left alone.
    const QString device = QStringLiteral(
        "DevIndex=\"0\" ModelID=\"%1\" DevAddr=\"\" DSInputAddr=\"\" CDSInputAddr=\"\" IPInputAddr=\"\" "
        "UsedDefGLTrans=\"False\" UseDefEventUp=\"True\" IsExtendIM=\"False\" ExtendIMCount=\"0\"");
    // The markers start at %2, and arg hands its arguments to the lowest-numbered markers in turn:
    // the camera's attributes go to Gadget, the controller's to NetNode, those with model
    // 0000000018 to Lift. %1 was used up earlier, when the model went into the shared attributes.
    const QString text =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"Unicode\"?>\r\n<Rigbench Version=\"1.0\">\r\n"
            "<Project ProjectName=\"P\" Description=\"\" Mark=\"\" IP=\"10.1.2.1\" DefGLInput=\"\" "
            "GL1=\"255\" GL2=\"255\" GL3=\"255\" GL4=\"255\" GL5=\"255\" GL6=\"255\" GL7=\"255\" "
            "GL8=\"255\">"
            "<Gadget DeviceName=\"Cam\" IP=\"10.1.2.9\" UnifyAddr=\"C0C0\" %2/>"
            "<NetNode DeviceName=\"Ctl\" IP=\"10.1.2.20\" UnifyAddr=\"C0C0\" %3>"
            "<Notes Text=\"ignored\"/><OtherGroup><Other DeviceName=\"Lift\" IP=\"10.1.2.20\" "
            "UnifyAddr=\"C1C1\" %4/></OtherGroup></NetNode></Project></Rigbench>")
            .arg(device.arg(kModelCamera), device.arg(kModelRWIPC), device.arg(QStringLiteral("0000000018")));
    StoreProject(Biz, ParseProjectFile(Utf16(text), QStringLiteral("p.DAF")));
    // Cam, Ctl and Lift make three; Notes gives no row, and neither does the OtherGroup element
    // itself.
    EXPECT_EQ(Rows("DM_Device"), 3);
    EXPECT_EQ(Rows("DM_Device", "DeviceName = 'Lift' AND GType = 'O' AND DevLevel = 1"), 1);
    // The element has no Enabled attribute, yet the row is enabled, and "True" is stored as 1.
    EXPECT_EQ(Rows("DM_Device", "DeviceName = 'Cam' AND DevLevel = 0 AND Enabled = 1 AND UseDefEventUp = 1"),
              1);
    EXPECT_EQ(Biz.GetProjectInfo().IP, QStringLiteral("10.1.2.1"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProjectFileTest, QUORVIN_DB_ENGINES, DbEngineName);
