#pragma once
// The few language texts that the access-control records and database work
// use. They come from the generated string tables; read them at the moment
// of use so that a language reload is seen.

#include "access_strings.h"
#include "framework_strings.h"

#include <QString>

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
