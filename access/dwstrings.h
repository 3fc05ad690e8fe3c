#pragma once
// The few language texts that the access-control records and database work
// use. They come from the generated string tables; read them at the moment
// of use so that a language reload is seen.

#include <QString>

#if __has_include("access_strings.h") && __has_include("framework_strings.h")
#include "access_strings.h"
#include "framework_strings.h"
inline QString DWText_Unknown()
{
    return APP_Label_Unknown;
}
inline QString DWText_UserCard()
{
    return APP_DW_Label_UserCard;
}
inline QString DWText_ControlCard()
{
    return APP_DW_Label_ControlCard;
}
inline QString DWText_DeviceNotOnline()
{
    return APP_DW_Error_DeviceNotOnline;
}
inline QString DWText_InvalidCardNo()
{
    return APP_DW_Error_InvalideCardNo;
}
inline QString DWText_InvalidRoomNo()
{
    return APP_DW_Error_InvalideRoomNo;
}
inline QString DWText_FieldRangeError()
{
    return DB_FieldRangError;
}
#else
inline QString DWText_Unknown()
{
    return QStringLiteral("Unknown");
}
inline QString DWText_UserCard()
{
    return QStringLiteral("User");
}
inline QString DWText_ControlCard()
{
    return QStringLiteral("Control");
}
inline QString DWText_DeviceNotOnline()
{
    return QStringLiteral("This device is not online!");
}
inline QString DWText_InvalidCardNo()
{
    return QStringLiteral("Invalid card No.!");
}
inline QString DWText_InvalidRoomNo()
{
    return QStringLiteral("Invalid room No.!");
}
inline QString DWText_FieldRangeError()
{
    return QStringLiteral("Field [%s] illegal range of input");
}
#endif
