#pragma once
// The project file (".DAF"): the project record, every top device with its
// door stations, indoor monitors and their extended monitors, and the
// button call tables, as one XML document in UTF-16 with a byte-order mark
// (declaration encoding "Unicode"), indented, every value an attribute in
// a fixed order:
//
//   Rigbench Version="1.0"
//     Project ProjectName Description Mark IP DefGLInput GL1..GL8
//       NetNode <device attributes>            one per top device
//         DSGroup / DS ...                     door stations
//         IMGroup / IM / SUBIM ...             indoor monitors, extended monitors
//         OtherGroup / Other ...               other devices of a controller
//         ButtonCallTable / Button IP DevAddr BtnIndex
//
// Device attributes: DeviceName DevIndex IP ModelID DevAddr DSInputAddr
// CDSInputAddr IPInputAddr UnifyAddr UsedDefGLTrans UseDefEventUp
// IsExtendIM ExtendIMCount, and Enabled="False" on a disabled device only
// (a file of an all-enabled project has exactly the attributes above).
//
// The writer takes the project from the database, disabled devices and the
// button tables of guard units and PCs included, so that an export and an
// import give back the same project. The reader parses and checks the whole
// file before anything is stored, then replaces the devices, button tables
// and stored parameter values in one transaction: a broken or hostile file
// changes nothing.

#include "deviceitem.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <stdexcept>
#include <vector>

class TDM_BizObject;

// A file that cannot be taken: its text is for the operator.
class EProjectFileError : public std::runtime_error {
public:
    explicit EProjectFileError(const QString &text) : std::runtime_error(text.toStdString()), FText(text) {}
    const QString &Text() const { return FText; }

private:
    QString FText;
};

struct TDAFDevice {
    TDeviceItem Item;              // the attributes, a new record key, Enabled
    std::vector<TDAFDevice> Subs;  // the extended monitors of a monitor
    QString Element;               // its element's name and line in the file
    int Line = 0;
};

struct TDAFButton {
    QString IP;
    QString DevAddr;
    int BtnIndex = 0;
    int Line = 0;
};

struct TDAFNetNode {
    TDeviceItem Item;
    std::vector<TDAFDevice> DSs;
    std::vector<TDAFDevice> IMs;
    std::vector<TDAFDevice> Others;
    std::vector<TDAFButton> Buttons;
    QString Element;
    int Line = 0;
};

struct TDAFProject {
    QString ProjectName, Description, Mark, IP, DefGLInput;
    std::array<int, 8> GL{255, 255, 255, 255, 255, 255, 255, 255};
    std::vector<TDAFNetNode> Nodes;
    int Line = 0;
    QString File;  // as ParseProjectFile was given it, for the refusals
};

// The file's bytes for the project as stored now.
QByteArray BuildProjectFile(TDM_BizObject &biz);
// Writes them to fileName in one step (an existing file is replaced only
// once the new one is complete). Raises EProjectFileError when it cannot.
void ExportProject(TDM_BizObject &biz, const QString &fileName);

// Reads and checks a whole file: a regular file (anything else is refused
// before it is opened, a pipe would block the open), XML without a document type declaration
// under the size cap, root "Rigbench" with a Project child and no deeper
// nesting than kMaxXmlNesting ("Invalid file format"), Version "1.0" ("Invalid file version"), every attribute
// present, integers and Booleans that convert. Raises EProjectFileError
// (or EConvertError with the reader's message); nothing is stored. A
// refusal gives its text, then "\n<file>: <why>"; a refused value comes
// as "Invalid file format", its why naming the element, its line and the
// attribute.
TDAFProject ReadProjectFile(const QString &fileName);
TDAFProject ParseProjectFile(const QByteArray &bytes, const QString &what);
// The addresses of a parsed file as the editors check what is typed: the
// project's IP as the project settings take it, every device's and button
// target's IP a host of that project's network (IsProjectHostIP), every
// unified address four hexadecimal digits (an other device's may be
// empty: its editor gives it none). Raises EProjectFileError naming the
// element, its device and its line; ParseProjectFile runs it last and puts
// the file before.
void CheckProjectAddresses(const TDAFProject &project);
// Replaces the devices, button tables and stored parameter values by the
// file's and takes its project fields (the event-upload targets and the
// series keep their values), in one transaction. A value the editors or
// the database refuse raises EProjectFileError as a refused value of
// ParseProjectFile does, naming project.File; nothing is stored.
void StoreProject(TDM_BizObject &biz, const TDAFProject &project);
