/*
 * Turns the device database into an XML project file and back. Exporting walks the device tree,
 * writes it element by element, and puts the finished bytes on disk in one step. Importing runs in
 * stages: the XML is parsed into a TDAFProject, its structure and addresses are checked from the
 * file alone, its texts and models are checked against the database, and last the old devices are
 * cleared and the new ones stored in one transaction. Inner checks throw an EProjectFileError that
 * names just the element; ParseProjectFile and StoreProject put the file's name before it.
 */
#include "dmprojectfile.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dberror.h"
#include "dbtextlimits.h"
#include "dbtransaction.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmxml.h"
#include "textfile.h"
#include "utils.h"
#include "xmlfilebytes.h"

#include <QDomDocument>
#include <QHash>
#include <QSet>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// Writer and reader share both constants, so a change here alters what is written and what is
// accepted together. The version is compared as exact text: a file that says "1.00" is refused.
const QString kRoot = QStringLiteral("Rigbench");
const QString kVersion = QStringLiteral("1.0");

// What ReadDevice demands of each device element, the same thirteen names that WriteDevice puts
// out. A name added here makes the reader refuse files written without it. Enabled is not among
// them, as it may be absent.
const char *const kDeviceAttributes[] = {
    "DeviceName",    "DevIndex",     "IP",           "ModelID",   "DevAddr",
    "DSInputAddr",   "CDSInputAddr", "IPInputAddr",  "UnifyAddr", "UsedDefGLTrans",
    "UseDefEventUp", "IsExtendIM",   "ExtendIMCount"};

// ---- writing --------------------------------------------------------------------

void WriteDevice(QXmlStreamWriter &w, const char *element, const TDeviceItem &d)
{
    // The element is left open on return so that the caller can put children inside it; each
    // caller must close it with its own writeEndElement. The attributes have to come before any
    // child, as QXmlStreamWriter takes them only right after a start element.
    w.writeStartElement(QLatin1String(element));
    w.writeAttribute(QStringLiteral("DeviceName"), d.FDeviceName);
    w.writeAttribute(QStringLiteral("DevIndex"), QString::number(d.FDevIndex));
    w.writeAttribute(QStringLiteral("IP"), d.FIP);
    w.writeAttribute(QStringLiteral("ModelID"), d.FModelID);
    w.writeAttribute(QStringLiteral("DevAddr"), d.FDevAddr);
    w.writeAttribute(QStringLiteral("DSInputAddr"), d.FDSInputAddr);
    w.writeAttribute(QStringLiteral("CDSInputAddr"), d.FCDSInputAddr);
    w.writeAttribute(QStringLiteral("IPInputAddr"), d.FIPInputAddr);
    w.writeAttribute(QStringLiteral("UnifyAddr"), d.FUnifyAddr);
    w.writeAttribute(QStringLiteral("UsedDefGLTrans"), BoolToText(d.FUsedDefGLTrans));
    w.writeAttribute(QStringLiteral("UseDefEventUp"), BoolToText(d.FUseDefEventUp));
    w.writeAttribute(QStringLiteral("IsExtendIM"), BoolToText(d.FIsExtendIM));
    w.writeAttribute(QStringLiteral("ExtendIMCount"), QString::number(d.FExtendIMCount));
}

// biz is null for a group whose members have no extended monitors. When it is given, each member's
// extended monitors are loaded through it and nested.
void WriteGroup(QXmlStreamWriter &w, const char *group, const char *element, const TDeviceNameList &members,
                TDM_BizObject *biz)
{
    // An absent group reads back as one without members, so nothing is lost by leaving the element
    // out.
    if (members.IsEmpty())
        return;
    w.writeStartElement(QLatin1String(group));
    for (int i = 0; i < members.Count(); ++i) {
        const TDeviceItem &m = *members.Items(i);
        WriteDevice(w, element, m);
        // A monitor's extended monitors go inside it.
        if (biz) {
            const TDeviceItemList subs = biz->LoadSubIMs(m.FDeviceID);
            for (const auto &s : subs) {
                WriteDevice(w, "SUBIM", *s);
                w.writeEndElement();
            }
        }
        // Closes the member that WriteDevice left open, after its SUBIM children. Closed earlier,
        // they would become siblings of the monitor, and ReadGroup would read them as monitors in
        // their own right.
        w.writeEndElement();
    }
    w.writeEndElement();
}

// Rows go out in BtnIndex order. A device without rows gets no ButtonCallTable element at all.
void WriteButtons(QXmlStreamWriter &w, TDM_BizObject &biz, const QString &deviceID)
{
    // The rows as stored: the file names the called device by IP and
    // address, whatever device record (if any) has them now.
    auto ds = biz.DB().OpenSQL(
        QStringLiteral(
            "SELECT IP, DevAddr, BtnIndex FROM DM_BtnCallTable WHERE DeviceID = ? ORDER BY BtnIndex"),
        {deviceID});
    if (ds->IsEmpty())
        return;
    w.writeStartElement(QStringLiteral("ButtonCallTable"));
    for (ds->First(); !ds->Eof(); ds->Next()) {
        w.writeStartElement(QStringLiteral("Button"));
        w.writeAttribute(QStringLiteral("IP"), ds->FieldByName(QStringLiteral("IP"))->AsString());
        w.writeAttribute(QStringLiteral("DevAddr"), ds->FieldByName(QStringLiteral("DevAddr"))->AsString());
        w.writeAttribute(QStringLiteral("BtnIndex"),
                         QString::number(ds->FieldByName(QStringLiteral("BtnIndex"))->AsInteger()));
        w.writeEndElement();
    }
    w.writeEndElement();
}

// ---- reading --------------------------------------------------------------------

// A refusal of the file: the refusal's text, then the file and why.
EProjectFileError FileRefusal(const QString &text, const QString &file, const QString &why)
{
    // The two-argument arg fills both places in one pass and works on the literal alone, so a
    // percent sign in the text, the file name or the reason is left as it is.
    return EProjectFileError(text + QStringLiteral("\n%1: %2").arg(file, why));
}

// A value refused (its element, line and attribute named) refuses the file
// as a wrong structure does: under the same text, after the file's name.
EProjectFileError ValueRefusal(const QString &file, const EProjectFileError &refused)
{
    return FileRefusal(APP_DM_Tip_InvalidDevArchitectureFile, file, refused.Text());
}

QString Where(const QDomElement &e)
{
    return QStringLiteral("<%1> (line %2)").arg(e.tagName()).arg(e.lineNumber());
}

// Tests presence only: an attribute with an empty value passes here and is left to the later
// checks.
void RequireAttribute(const QDomElement &e, const QString &name)
{
    if (!e.hasAttribute(name))
        throw EProjectFileError(QStringLiteral("%1: the attribute %2 is missing").arg(Where(e), name));
}

// Spaces around the number are accepted, so " 12 " gives 12. An empty value, "1.5" or a number
// beyond the range of int throws, and the message quotes the value untrimmed.
int IntAttribute(const QDomElement &e, const QString &name)
{
    RequireAttribute(e, name);
    bool ok = false;
    const int v = e.attribute(name).trimmed().toInt(&ok);
    if (!ok)
        throw EProjectFileError(QStringLiteral("%1: '%2' is not a valid integer value (%3)")
                                    .arg(Where(e), e.attribute(name), name));
    return v;
}

// "Enabled" of a disabled device, read as the device attributes' flags are.
bool EnabledAttribute(const QDomElement &e)
{
    // Without the attribute the device is enabled, so a file that never mentions it gives enabled
    // devices only.
    if (!e.hasAttribute(QStringLiteral("Enabled")))
        return true;
    const QString t = e.attribute(QStringLiteral("Enabled")).trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Any other text has to be an integer: "0" gives false, "1" and "-1" give true, while "yes" or
    // an empty value throws.
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok)
        throw EProjectFileError(
            QStringLiteral("%1: '%2' is not a valid boolean value (Enabled)").arg(Where(e), t));
    return n != 0;
}

TDeviceItem ReadDevice(const QDomElement &e)
{
    // Tested before the load, so that a missing attribute is reported by its name.
    for (const char *a : kDeviceAttributes)
        RequireAttribute(e, QLatin1String(a));
    TDeviceItem d;
    try {
        d.LoadFromXMLNode(e);
    } catch (const EConvertError &error) {
        // Rethrown as EProjectFileError with the element in front, because ParseProjectFile's
        // handler around ReadProject catches that type alone and adds the file's name to it.
        throw EProjectFileError(Where(e) + QStringLiteral(": ") + QString::fromStdString(error.what()));
    }
    // Set after the load, so that this value is the one that stands.
    d.FEnabled = EnabledAttribute(e);
    return d;
}

// Every child element counts as a member whatever its tag; the tag is kept for messages. withSubs
// reads one level deeper, for monitors. Without it the members' children are ignored and Subs
// stays empty, which lets CheckProjectAddresses and CheckProjectValues walk the Subs of all groups
// alike.
std::vector<TDAFDevice> ReadGroup(const QDomElement &group, bool withSubs)
{
    std::vector<TDAFDevice> out;
    for (QDomElement c = group.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        TDAFDevice d{ReadDevice(c), {}, c.tagName(), c.lineNumber()};
        if (withSubs)
            for (QDomElement s = c.firstChildElement(); !s.isNull(); s = s.nextSiblingElement())
                d.Subs.push_back({ReadDevice(s), {}, s.tagName(), s.lineNumber()});
        out.push_back(std::move(d));
    }
    return out;
}

// The project, its devices and button tables, their values checked as far
// as the file alone tells; a refusal names the element, not the file.
TDAFProject ReadProject(const QDomElement &project)
{
    TDAFProject p;
    p.Line = project.lineNumber();
    for (const char *a : {"ProjectName", "Description", "Mark", "IP", "DefGLInput"})
        RequireAttribute(project, QLatin1String(a));
    p.ProjectName = project.attribute(QStringLiteral("ProjectName"));
    p.Description = project.attribute(QStringLiteral("Description"));
    p.Mark = project.attribute(QStringLiteral("Mark"));
    p.IP = project.attribute(QStringLiteral("IP"));
    p.DefGLInput = project.attribute(QStringLiteral("DefGLInput"));
    // The attributes count from 1 and the array from 0: GL1 goes to p.GL[0] and GL8 to p.GL[7].
    // Each of them must be present and an integer.
    for (int i = 0; i < 8; ++i)
        p.GL[size_t(i)] = IntAttribute(project, QStringLiteral("GL%1").arg(i + 1));

    // Every child of the project is a top device, whatever its name.
    for (QDomElement e = project.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        TDAFNetNode node;
        node.Item = ReadDevice(e);
        node.Element = e.tagName();
        node.Line = e.lineNumber();
        for (QDomElement g = e.firstChildElement(); !g.isNull(); g = g.nextSiblingElement()) {
            const QString name = g.tagName();
            if (name == QLatin1String("DSGroup"))
                node.DSs = ReadGroup(g, false);
            else if (name == QLatin1String("IMGroup"))
                node.IMs = ReadGroup(g, true);
            else if (name == QLatin1String("OtherGroup"))
                node.Others = ReadGroup(g, false);
            else if (name == QLatin1String("ButtonCallTable"))
                for (QDomElement b = g.firstChildElement(); !b.isNull(); b = b.nextSiblingElement()) {
                    // The two texts only have to be present here; CheckProjectAddresses judges
                    // their values once the project's own IP is known to be good.
                    RequireAttribute(b, QStringLiteral("IP"));
                    RequireAttribute(b, QStringLiteral("DevAddr"));
                    node.Buttons.push_back({b.attribute(QStringLiteral("IP")),
                                            b.attribute(QStringLiteral("DevAddr")),
                                            IntAttribute(b, QStringLiteral("BtnIndex")), b.lineNumber()});
                }
            // Any other child is not ours to read.
        }
        p.Nodes.push_back(std::move(node));
    }
    // Runs last because it compares every device and button with the project's IP. It is called
    // from here so that its refusals pass through the same handler in ParseProjectFile as the
    // others.
    CheckProjectAddresses(p);
    return p;
}

}  // namespace

QByteArray BuildProjectFile(TDM_BizObject &biz)
{
    const TProjectInfo p = biz.GetProjectInfo();
    TXmlFileWriter file;
    QXmlStreamWriter &w = file.Writer;
    // The root and Project stay open across the device loop and are closed after it in reverse
    // order.
    w.writeStartElement(kRoot);
    w.writeAttribute(QStringLiteral("Version"), kVersion);
    w.writeStartElement(QStringLiteral("Project"));
    w.writeAttribute(QStringLiteral("ProjectName"), p.ProjectName);
    w.writeAttribute(QStringLiteral("Description"), p.Description);
    w.writeAttribute(QStringLiteral("Mark"), p.Mark);
    w.writeAttribute(QStringLiteral("IP"), p.IP);
    w.writeAttribute(QStringLiteral("DefGLInput"), p.DefGLInput);
    for (int i = 0; i < 8; ++i)
        w.writeAttribute(QStringLiteral("GL%1").arg(i + 1), QString::number(p.GL[size_t(i)]));

    // The installations' exchange form: what the device tree holds (enabled
    // top devices and enabled members, every extended monitor of those
    // monitors), no other-device groups, and children only under an IP
    // controller, whose button table goes with it.
    const TDeviceNameList top = biz.LoadTopDeviceToList(false);
    for (int i = 0; i < top.Count(); ++i) {
        const TDeviceItem &d = *top.Items(i);
        WriteDevice(w, "NetNode", d);
        if (d.FDeviceType == dtIPC_DS || d.FDeviceType == dtIPC_CDS) {
            WriteGroup(w, "DSGroup", "DS", biz.LoadSubDevices(kGroupDS, d.FDeviceID, false), nullptr);
            WriteGroup(w, "IMGroup", "IM", biz.LoadSubDevices(kGroupIM, d.FDeviceID, false), &biz);
            WriteButtons(w, biz, d.FDeviceID);
        }
        // Closes the NetNode that WriteDevice opened, whether or not groups were written inside
        // it.
        w.writeEndElement();
    }
    w.writeEndElement();  // Project
    w.writeEndElement();  // root
    w.writeEndDocument();
    // Taken only after writeEndDocument, when the document is complete.
    return file.Bytes();
}

void ExportProject(TDM_BizObject &biz, const QString &fileName)
{
    // Built before the target is opened, so a failure while reading the database does not touch an
    // existing file.
    const QByteArray bytes = BuildProjectFile(biz);
    QSaveFile file(fileName);
    // The tests run left to right and stop at the first failure, so errorString tells of that
    // step. A short write counts as a failure. Without a successful commit QSaveFile drops its
    // temporary file and the old one stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EProjectFileError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
}

TDAFProject ReadProjectFile(const QString &fileName)
{
    if (const QString why = NoRegularFileReason(fileName); !why.isEmpty())
        throw EProjectFileError(QStringLiteral("%1: %2").arg(fileName, why));
    // The null array tells ParseProjectFile to read the file by its name.
    return ParseProjectFile(QByteArray(), fileName);
}

TDAFProject ParseProjectFile(const QByteArray &bytes, const QString &what)
{
    QDomDocument doc;
    try {
        // isNull and not isEmpty: an empty array that is not null is still parsed as the caller's
        // bytes, and then "what" is just a label for messages. Only a null array makes it a path
        // to read.
        doc = bytes.isNull() ? ReadXmlFile(what) : ParseXmlBytes(bytes, what);
    } catch (const EXmlNestingError &e) {
        // Its text names the file and the depth.
        throw EProjectFileError(APP_DM_Tip_InvalidDevArchitectureFile + QLatin1Char('\n') +
                                QString::fromStdString(e.what()));
    }
    const QDomElement root = doc.documentElement();
    if (root.isNull())
        throw FileRefusal(APP_DM_Tip_InvalidDevArchitectureFile, what, QStringLiteral("no element"));
    if (root.tagName() != kRoot)
        throw FileRefusal(APP_DM_Tip_InvalidDevArchitectureFile, what,
                          QStringLiteral("the root element is <%1>, not <%2>").arg(root.tagName(), kRoot));
    // The first child of that name is taken; further Project elements are not read.
    const QDomElement project = root.firstChildElement(QStringLiteral("Project"));
    if (project.isNull())
        throw FileRefusal(APP_DM_Tip_InvalidDevArchitectureFile, what,
                          QStringLiteral("<%1> holds no <Project>").arg(kRoot));
    // Has its own refusal text, apart from the structural ones above. A missing Version comes back
    // as an empty text, which differs from kVersion, and so is refused in the same way.
    if (const QString version = root.attribute(QStringLiteral("Version")); version != kVersion)
        throw FileRefusal(APP_DM_Tip_DevArchiFileVerError, what,
                          QStringLiteral("Version \"%1\", this program reads \"%2\"").arg(version, kVersion));

    // Only ReadProject is inside the try, because its refusals lack the file's name. Those thrown
    // above already carry it and would get it twice.
    try {
        TDAFProject p = ReadProject(project);
        // Kept for StoreProject, which names the file in its own refusals from this field.
        p.File = what;
        return p;
    } catch (const EProjectFileError &e) {
        throw ValueRefusal(what, e);
    }
}

namespace {

[[noreturn]] void RefuseAddress(const QString &where, const char *attribute, const QString &value,
                                const QString &why)
{
    throw EProjectFileError(
        QStringLiteral("%1: %2 \"%3\": %4").arg(where, QLatin1String(attribute), value, why));
}

// The device's name in a message: one too long for its column is not
// echoed whole.
QString ShownName(const TDeviceItem &d)
{
    // A name of 50 characters, the width of the DeviceName column, is shown whole; one of 51
    // becomes its first 50 and three dots.
    constexpr int kShown = 50;
    return d.FDeviceName.size() > kShown ? d.FDeviceName.left(kShown) + QStringLiteral("...") : d.FDeviceName;
}

QString DeviceWhere(const QString &element, const TDeviceItem &d, int line)
{
    return QStringLiteral("<%1> \"%2\" (line %3)").arg(element, ShownName(d)).arg(line);
}

QString ButtonWhere(const TDAFNetNode &n, const TDAFButton &b)
{
    return QStringLiteral("<%1> \"%2\", <Button> %3 (line %4)")
        .arg(n.Element, ShownName(n.Item))
        .arg(b.BtnIndex)
        .arg(b.Line);
}

// mayLackUnifyAddr lets an empty unified address pass and nothing more: one that is given must
// still have the right form. The IP is tested first, so it is the one reported when both are
// wrong.
void CheckDevice(const QString &seg3, const QString &element, const TDeviceItem &d, int line,
                 bool mayLackUnifyAddr)
{
    if (!IsProjectHostIP(d.FIP, seg3))
        RefuseAddress(DeviceWhere(element, d, line), "IP", d.FIP, APP_DM_tip_InvalidIP);
    if (!IsUnifyAddrText(d.FUnifyAddr) && !(mayLackUnifyAddr && d.FUnifyAddr.isEmpty()))
        RefuseAddress(DeviceWhere(element, d, line), "UnifyAddr", d.FUnifyAddr, APP_DM_tip_InvalidDevAddr);
}

}  // namespace

void CheckProjectAddresses(const TDAFProject &project)
{
    if (!IsProjectIP(project.IP))
        RefuseAddress(QStringLiteral("<Project> (line %1)").arg(project.Line), "IP", project.IP,
                      APP_DM_tip_InvalidIP);
    // Taken only after the project's IP has passed its own check, since each host test below
    // compares with this prefix.
    const QString seg3 = QString::fromLatin1(GetIPPrefix(project.IP));
    for (const TDAFNetNode &n : project.Nodes) {
        CheckDevice(seg3, n.Element, n.Item, n.Line, false);
        for (const auto *group : {&n.DSs, &n.IMs, &n.Others})
            for (const TDAFDevice &d : *group) {
                // The pointer comparison tells which group is being walked: only the members of
                // Others may come without a unified address.
                CheckDevice(seg3, d.Element, d.Item, d.Line, group == &n.Others);
                for (const TDAFDevice &s : d.Subs)
                    CheckDevice(seg3, s.Element, s.Item, s.Line, false);
            }
        for (const TDAFButton &b : n.Buttons) {
            const QString where = ButtonWhere(n, b);
            if (!IsProjectHostIP(b.IP, seg3))
                RefuseAddress(where, "IP", b.IP, APP_DM_tip_InvalidIP);
            if (!IsUnifyAddrText(b.DevAddr))
                RefuseAddress(where, "DevAddr", b.DevAddr, APP_DM_tip_InvalidDevAddr);
        }
    }
}

namespace {

[[noreturn]] void Refuse(const QString &where, const char *attribute, const QString &why)
{
    throw EProjectFileError(QStringLiteral("%1: %2: %3").arg(where, QLatin1String(attribute), why));
}

// Fits the checks that return a reason as text, where an empty text means the value is accepted.
// The column limits and the input checks of TDM_BizObject are both used this way.
void RefuseIf(const QString &where, const char *attribute, const QString &why)
{
    if (!why.isEmpty())
        Refuse(where, attribute, why);
}

// The values of the file that its windows would not take, found before
// anything is written: a text longer than its column, an enabled device
// without a name or a model, a model the catalogue has not for that place
// (a top device's among the top models, a member's among the models of its
// controller's model for its group).
class TValueCheck {
public:
    // The column limits of the three tables and the top models are fetched once, so one object
    // should serve the whole file. biz is held by reference and must outlive it.
    explicit TValueCheck(TDM_BizObject &biz)
        : FBiz(biz), FProject(biz.DB(), QStringLiteral("DM_Project")),
          FDevice(biz.DB(), QStringLiteral("DM_Device")), FButton(biz.DB(), QStringLiteral("DM_BtnCallTable"))
    {
        FTopModels = Models(biz.LoadTopModel(stAll));
    }

    void Project(const TDAFProject &p) const
    {
        const QString where = QStringLiteral("<Project> (line %1)").arg(p.Line);
        // Each name serves both as the attribute shown in the message and as the column whose
        // limit is looked up, so the two have to be spelled alike.
        const std::pair<const char *, const QString *> texts[] = {{"ProjectName", &p.ProjectName},
                                                                  {"Description", &p.Description},
                                                                  {"Mark", &p.Mark},
                                                                  {"IP", &p.IP},
                                                                  {"DefGLInput", &p.DefGLInput}};
        for (const auto &[attribute, value] : texts)
            RefuseIf(where, attribute, FProject.Problem(QLatin1String(attribute), *value));
    }

    void Device(const QString &element, int line, const TDeviceItem &d, const QString &controllerModel,
                const QString &group)
    {
        const QString where = DeviceWhere(element, d, line);
        const std::pair<const char *, const QString *> texts[] = {
            {"DeviceName", &d.FDeviceName},   {"IP", &d.FIP},
            {"ModelID", &d.FModelID},         {"DevAddr", &d.FDevAddr},
            {"DSInputAddr", &d.FDSInputAddr}, {"CDSInputAddr", &d.FCDSInputAddr},
            {"IPInputAddr", &d.FIPInputAddr}, {"UnifyAddr", &d.FUnifyAddr}};
        for (const auto &[attribute, value] : texts)
            RefuseIf(where, attribute, FDevice.Problem(QLatin1String(attribute), *value));
        // A disabled device may lack a name or a model, but its texts must still fit their
        // columns. A name of spaces alone counts as missing.
        if (d.FEnabled && d.FDeviceName.trimmed().isEmpty())
            Refuse(where, "DeviceName", APP_DM_Tip_InputDeviceName);
        if (d.FEnabled && d.FModelID.isEmpty())
            Refuse(where, "ModelID", APP_DM_Tip_SelectModel);
        // Holds for disabled devices too: a model may be left out there, but one that is given
        // must be in the catalogue for that place.
        if (!d.FModelID.isEmpty() && !ModelsFor(controllerModel, group).contains(d.FModelID))
            Refuse(where, "ModelID",
                   QStringLiteral("%1 \"%2\"").arg(App_DM_Tip_InvalidDeviceModel, d.FModelID));
    }

    void Button(const QString &where, const TDAFButton &b) const
    {
        RefuseIf(where, "IP", FButton.Problem(QStringLiteral("IP"), b.IP));
        RefuseIf(where, "DevAddr", FButton.Problem(QStringLiteral("DevAddr"), b.DevAddr));
    }

private:
    static QSet<QString> Models(const TDMDataSetPtr &ds)
    {
        QSet<QString> out;
        for (ds->First(); !ds->Eof(); ds->Next())
            out.insert(ds->FieldByName(QStringLiteral("ModelID"))->AsString());
        return out;
    }
    // The models the device editors offer there: the top models for a top
    // device, else those of the controller's model for the group.
    const QSet<QString> &ModelsFor(const QString &controllerModel, const QString &group)
    {
        if (group.isEmpty())
            return FTopModels;
        // One query per controller model and group, however many devices in the file share the
        // pair.
        const QString key = controllerModel + QLatin1Char('/') + group;
        auto it = FSubModels.find(key);
        if (it == FSubModels.end())
            it = FSubModels.insert(key, Models(FBiz.LoadSubModel(controllerModel, group)));
        // The reference points into the hash, and a later insert can move its entries. Use it
        // before the next call, as Device does.
        return *it;
    }

    TDM_BizObject &FBiz;
    TTextLimits FProject, FDevice, FButton;
    QSet<QString> FTopModels;
    QHash<QString, QSet<QString>> FSubModels;
};

void CheckProjectValues(TDM_BizObject &biz, const TDAFProject &file)
{
    TValueCheck check(biz);
    check.Project(file);
    for (const TDAFNetNode &n : file.Nodes) {
        // The empty group is what selects the top models in ModelsFor.
        check.Device(n.Element, n.Line, n.Item, QString(), QString());
        const std::pair<const std::vector<TDAFDevice> *, const QString *> groups[] = {
            {&n.DSs, &kGroupDS}, {&n.IMs, &kGroupIM}, {&n.Others, &kGroupOther}};
        for (const auto &[members, group] : groups)
            for (const TDAFDevice &d : *members) {
                check.Device(d.Element, d.Line, d.Item, n.Item.FModelID, *group);
                // An extended monitor is judged by the controller's model, not by the model of the
                // monitor that holds it.
                for (const TDAFDevice &s : d.Subs)
                    check.Device(s.Element, s.Line, s.Item, n.Item.FModelID, kGroupIM);
            }
        for (const TDAFButton &b : n.Buttons)
            check.Button(ButtonWhere(n, b), b);
    }
}

// Stores one device of the file after the input and address checks of
// its editors, which see the devices stored before it; a value the
// database holds unique refused there is refused with the element.
class TDeviceStore {
public:
    explicit TDeviceStore(TDM_BizObject &biz) : FBiz(biz) {}

    // The item is taken by value: parent, group and level are set on the copy. The caller's item
    // keeps its record key, which StoreCheckedProject then passes on as the parent of the devices
    // below it.
    void Store(const QString &element, int line, TDeviceItem item, const TDeviceItem *top,
               const TDeviceItem *monitor, const QString &group)
    {
        // The two pointers give the place: neither means a top device at level 0, top alone a
        // member at level 1 under the controller, both an extended monitor at level 2 whose parent
        // is the monitor.
        item.FParentID = monitor ? monitor->FDeviceID : top ? top->FDeviceID : QString();
        item.FGroupType = group;
        item.FDevLevel = monitor ? 2 : top ? 1 : 0;
        const QString where = DeviceWhere(element, item, line);
        // A disabled device skips these checks but is still saved, so the unique rules of the
        // database apply to it as well.
        if (item.FEnabled)
            CheckInputs(where, item, top, monitor);
        try {
            // Only a uniqueness refusal is turned into a message about the file; other database
            // errors pass through unchanged.
            FBiz.SaveOneDevItem(item);
        } catch (const EDbUniqueViolation &e) {
            throw EProjectFileError(QStringLiteral("%1: %2").arg(where, e.Message()));
        }
    }

private:
    void CheckInputs(const QString &where, const TDeviceItem &d, const TDeviceItem *top,
                     const TDeviceItem *monitor)
    {
        RefuseIf(where, "IPInputAddr", FBiz.CheckIPInputStr(d.FDeviceID, d.FIPInputAddr));
        RefuseIf(where, "CDSInputAddr", FBiz.CheckCDSInput(d.FDeviceID, d.FCDSInputAddr));
        // A controller's direct members are checked within that controller. For a top device or an
        // extended monitor the check sees nothing but the text itself.
        RefuseIf(where, "DSInputAddr",
                 top && !monitor ? FBiz.CheckDSInput(top->FDeviceID, d.FDeviceID, d.FDSInputAddr)
                                 : TDM_BizObject::CheckInputStr(d.FDSInputAddr));
        if (d.FGroupType != kGroupIM || !top)
            return;
        // A monitor's address, and an extended monitor's, as their editors
        // take them: among the controller's monitors and all their
        // extended monitors.
        RefuseIf(where, "DevAddr", TDM_BizObject::CheckIMAddress(d.FDevAddr));
        // An extended monitor may clash with its own monitor, another monitor or another extended
        // one. For a plain monitor only extended ones are looked up here; two monitors with one
        // address under the same controller are left to the unique rule on ParentID and DevAddr,
        // which Store reports.
        const bool taken =
            monitor ? d.FDevAddr == monitor->FDevAddr || FBiz.CheckIMAddrExist(top->FDeviceID, d.FDevAddr) ||
                          FBiz.CheckExtendIMAddrExist(top->FDeviceID, monitor->FDeviceID, d.FDevAddr)
                    : FBiz.CheckExtendIMAddrExist(top->FDeviceID, d.FDeviceID, d.FDevAddr);
        if (taken)
            Refuse(where, "DevAddr", APP_DM_Tip_DevAddrExist);
    }

    TDM_BizObject &FBiz;
};

// The file's project stored, each value refused naming its element.
void StoreCheckedProject(TDM_BizObject &biz, const TDAFProject &file)
{
    // Runs before the transaction is opened, so a refused value costs no change to the database.
    CheckProjectValues(biz, file);
    TDbTransaction trans(biz.DB());
    // The old devices have to go first, or the checks and unique rules below would weigh the new
    // ones against them.
    biz.ClearAll();
    // Loaded and then partly overwritten, so that fields the file does not carry keep their stored
    // values.
    TProjectInfo p = biz.GetProjectInfo();
    p.ProjectName = file.ProjectName;
    p.IP = file.IP;
    p.DefGLInput = file.DefGLInput;
    p.Description = file.Description;
    p.Mark = file.Mark;
    p.GL = file.GL;
    biz.SaveProjectInfo(p);
    // Asked before the first device is stored and after the old ones are cleared, so no replaced
    // device can cause a refusal.
    RefuseIf(QStringLiteral("<Project> (line %1)").arg(file.Line), "DefGLInput",
             biz.CheckCDSInput(QStringLiteral("Root"), file.DefGLInput));
    TDeviceStore store(biz);
    // Parents are stored before children, since each check looks at what is already there. Of two
    // devices that clash, the later one in this order is refused.
    for (const TDAFNetNode &n : file.Nodes) {
        const TDeviceItem &top = n.Item;
        store.Store(n.Element, n.Line, top, nullptr, nullptr, QString());
        for (const TDAFDevice &d : n.DSs)
            store.Store(d.Element, d.Line, d.Item, &top, nullptr, kGroupDS);
        for (const TDAFDevice &m : n.IMs) {
            store.Store(m.Element, m.Line, m.Item, &top, nullptr, kGroupIM);
            for (const TDAFDevice &s : m.Subs)
                store.Store(s.Element, s.Line, s.Item, &top, &m.Item, kGroupIM);
        }
        for (const TDAFDevice &o : n.Others)
            store.Store(o.Element, o.Line, o.Item, &top, nullptr, kGroupOther);
        // A button names its target by IP and address, not by record key, so the target may belong
        // to a node that is stored later.
        for (const TDAFButton &b : n.Buttons)
            try {
                biz.UpdateButtonCall(top.FDeviceID, b.BtnIndex, b.IP, b.DevAddr);
            } catch (const EDbUniqueViolation &e) {
                throw EProjectFileError(QStringLiteral("%1: %2").arg(ButtonWhere(n, b), e.Message()));
            }
    }
    // Every refusal above leaves before this line, so the clearing is undone together with
    // whatever was stored.
    trans.Commit();
}

}  // namespace

void StoreProject(TDM_BizObject &biz, const TDAFProject &file)
{
    try {
        StoreCheckedProject(biz, file);
    } catch (const EProjectFileError &e) {
        throw ValueRefusal(file.File, e);
    }
}
